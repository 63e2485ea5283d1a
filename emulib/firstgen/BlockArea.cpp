/*
 * Tells, for an address range, what kind of memory its start lies in and how far that stretch
 * runs. ChkBlockArea takes a snapshot of the current settings, and ClassifyArea tests the areas of
 * the MCU's area record in a fixed order, the first match winning. A range that crosses areas is
 * answered for its first stretch only. Tables reads the raw record and gives each entry as an
 * inclusive Span. Addresses are widened to 64 bits, so that ends at 0xFFFFFFFF do not wrap.
 */
#include "firstgen/BlockArea.h"

#include <algorithm>

#include "base/FirstGenMemServices.h"
#include "mcu/McuMode.h"
#include "mcu/McuRecords.h"
#include "mcu/RunState.h"
#include "memory/AddrClass.h"
#include "memory/Download.h"
#include "memory/ExtFlashDef.h"
#include "memory/OptionWords.h"

namespace firstgen {

namespace {

using mcu::Le32;
namespace area = mcu::area;

// Fields of the first version's MCU definition and firmware control records.
constexpr uint32_t kDefExtraFlashFirst = 4, kDefExtraFlashLast = 5, kDefExtraRamEntry = 6;
constexpr uint32_t kFwFlashKind = 5;
constexpr uint32_t kFlashKindExtraArea = 3;

constexpr uint64_t kTop = 0xFFFFFFFF;

// Both ends are inclusive. A span whose first is above its last holds no address, which is how an
// empty region is expressed.
struct Span {
    uint64_t first = 0;
    uint64_t last = 0;
    bool Holds(uint64_t a) const { return a >= first && a <= last; }
};

// One list of the area record: (start, end) pairs, or mat regions of blocks
// that follow each other.
struct List {
    uint32_t countField;
    uint32_t startField;
    uint32_t endField;     // for mats: the block sizes
    uint32_t countsField;  // for mats: the block counts
    uint32_t max;
    // Selects how endField is read: as end addresses, or as block sizes to be multiplied by the
    // counts.
    bool blocks;
};
constexpr List kIo{area::kIoCount, area::kIoStart, area::kIoEnd, 0, area::kMaxAreas, false};
constexpr List kRam{area::kRamCount, area::kRamStart, area::kRamEnd, 0, area::kMaxAreas, false};
constexpr List kExternal{area::kExCount, area::kExStart, area::kExEnd, 0, area::kMaxAreas, false};
constexpr List kUserMat{area::kPfCount, area::kPfStart, area::kPfBlockSize, area::kPfBlocks, area::kMaxGroups, true};
constexpr List kDataMat{area::kDfCount, area::kDfStart, area::kDfBlockSize, area::kDfBlocks, area::kMaxGroups, true};

class Tables {
public:
    explicit Tables(const uint8_t* record) : p_(record) {}

    // Capped at the list's maximum, so a count that is too high in the record cannot lead reads
    // past the list's fields.
    uint32_t Count(const List& l) const { return std::min(Le32(p_, l.countField), l.max); }

    // Entry i: a pair, or a whole mat region.
    Span Entry(const List& l, uint32_t i) const
    {
        const uint64_t s = Le32(p_, l.startField + 4 * i);
        if (!l.blocks) {
            return {s, Le32(p_, l.endField + 4 * i)};
        }
        const uint64_t bytes = uint64_t(BlockSize(l, i)) * Le32(p_, l.countsField + 4 * i);
        // A region without bytes becomes the empty span {1, 0}. Otherwise start 0x1000 with 4
        // blocks of 0x400 gives 0x1000 to 0x1FFF, cut at the top of the address space.
        return bytes == 0 ? Span{1, 0} : Span{s, std::min(s + bytes - 1, kTop)};
    }
    uint32_t BlockSize(const List& l, uint32_t i) const { return Le32(p_, l.endField + 4 * i); }

    // The first entry holding a (for mats: the block holding it).
    bool Find(const List& l, uint64_t a, Span* found)
    {
        ++walks_;
        for (uint32_t i = 0; i < Count(l); ++i) {
            const Span e = Entry(l, i);
            if (e.Holds(a)) {
                if (l.blocks) {
                    // Not zero here: a region with block size 0 is an empty span and holds no
                    // address.
                    const uint64_t size = BlockSize(l, i);
                    // Rounds down to the block's start within the region, not to an absolute
                    // multiple. With region start 0x1000, size 0x400 and a = 0x1A10, the offset
                    // 0xA10 lies in block 2, which gives 0x1800 to 0x1BFF.
                    const uint64_t first = e.first + (a - e.first) / size * size;
                    *found = {first, std::min(first + size - 1, e.last)};
                } else {
                    *found = e;
                }
                return true;
            }
        }
        return false;
    }

    // Lowers next to the lowest entry start above a.
    void NextStart(const List& l, uint64_t a, uint64_t* next)
    {
        ++walks_;
        for (uint32_t i = 0; i < Count(l); ++i) {
            const Span e = Entry(l, i);
            // Without the first test, the empty span {1, 0} would pass for a start at 1 when a is
            // 0.
            if (e.first <= e.last && e.first > a) {
                *next = std::min(*next, e.first);
            }
        }
    }

    bool UserBoot(Span* s) const
    {
        *s = {Le32(p_, area::kUbStart), Le32(p_, area::kUbEnd)};
        // Start and end both 0 mean that there is no such area; an inverted pair is ignored too.
        return !(s->first == 0 && s->last == 0) && s->first <= s->last;
    }
    // The second plain area, then the first; both of one length.
    bool Plain(uint32_t i, Span* s) const
    {
        const uint64_t length = Le32(p_, area::kFcuSize);
        const uint64_t first = Le32(p_, i == 0 ? area::kFcuRam : area::kFcuStart);
        *s = {first, std::min(first + length - 1, kTop)};
        // With length 0 the span is meaningless, so callers must test the result before using it.
        return length != 0;
    }

    // Counts passes over the lists. An address in the first list costs 1, an unmapped one 5
    // searches plus 5 for the next start, 10 in all.
    uint32_t walks_ = 0;

private:
    const uint8_t* p_;
};

// Value 2 opens the area both ways, 1 for writes only and 3 for reads only; other values keep it
// closed.
bool OcdOpen(uint32_t access, bool write) { return access == 2 || (access == 1 && write) || (access == 3 && !write); }

}  // namespace

AreaStretch ClassifyArea(const uint8_t* areaRecord, const AreaSettings& s, uint32_t start, uint32_t end, bool write)
{
    Tables t(areaRecord);
    // An end below start is treated as start, so the answer is then one address long.
    const uint64_t to = std::max(start, end);
    AreaStretch out;
    auto piece = [&](uint64_t last, QMXORVENM_MAREA_TYPE kind, int32_t known) {
        // The stretch ends at the area's end or the range's, whichever comes first. For 0x100 to
        // 0x4FF in an area ending at 0x2FF the length is 0x200.
        out.length = std::min(last, to) - start + 1;
        out.kind = kind;
        out.known = known;
        out.tableWalks = t.walks_;
        return out;
    };
    const bool ocdOpen = OcdOpen(s.ocdAccess, write);
    // When the area is closed, its addresses go through the tests below like any others.
    if (ocdOpen && start >= kOcdAreaFirst && start <= kOcdAreaLast) {
        return piece(kOcdAreaLast, marea::kOther, 1);
    }
    Span r;
    if (t.Find(kIo, start, &r)) {
        return piece(r.last, marea::kOther, 1);
    }
    // Must come before the plain RAM search, which would find the same entry and call it RAM.
    if (s.flashKind == kFlashKindExtraArea && s.extraRamEntry < t.Count(kRam)) {
        const Span extra = t.Entry(kRam, s.extraRamEntry);
        if (extra.Holds(start)) {
            if (!write) {
                return piece(extra.last, marea::kExtra, 1);
            }
            // Writes need an open download and enabled internal ROM; otherwise the whole entry is
            // marked as not known.
            if (!s.downloadOpen || s.romDisabled) {
                return piece(extra.last, marea::kOther, 0);
            }
            // The flash-written part is cut to the RAM entry that holds it.
            if (start < s.extraFlashFirst) {
                return piece(std::min<uint64_t>(s.extraFlashFirst - 1, extra.last), marea::kOther, 0);
            }
            // For an entry 0x8000 to 0x8FFF with flash part 0x8400 to 0x87FF, a write is split in
            // three: up to 0x83FF other, the flash part extra, and from 0x8800 other again.
            if (start <= s.extraFlashLast) {
                return piece(std::min<uint64_t>(s.extraFlashLast, extra.last), marea::kExtra, 1);
            }
            return piece(extra.last, marea::kOther, 0);
        }
    }
    if (t.Find(kRam, start, &r)) {
        return piece(r.last, marea::kRam, 1);
    }
    for (uint32_t i = 0; i < 2; ++i) {
        if (t.Plain(i, &r) && r.Holds(start)) {
            return piece(r.last, marea::kOther, 1);
        }
    }
    // Without internal ROM the mats are the external memory that replaces them.
    auto outside = [&](const Span& block) {
        // The question covers only the part of the block inside the range, from start to the
        // nearer of the two ends.
        return s.inExtFlashRom(start, uint32_t(std::min<uint64_t>(block.last, to))) ? marea::kExtFlash
                                                                                    : marea::kExternal;
    };
    if (t.Find(kDataMat, start, &r)) {
        return s.romDisabled ? piece(r.last, marea::kOther, 0) : piece(r.last, marea::kDataMat, 1);
    }
    if (t.Find(kUserMat, start, &r)) {
        if (s.romDisabled) {
            return piece(r.last, outside(r), 1);
        }
        // Only the start address is tested. The mark set on out survives because piece fills in
        // the same object.
        if (s.tmEnabled && s.inTmArea(start)) {
            out.touchesTmArea = true;
            return piece(r.last, marea::kUserMat, 0);
        }
        return piece(r.last, marea::kUserMat, 1);
    }
    if (t.UserBoot(&r) && r.Holds(start)) {
        return piece(r.last, s.romDisabled ? outside(r) : marea::kUserBoot, 1);
    }
    if (t.Find(kExternal, start, &r)) {
        return piece(r.last, outside(r), 1);
    }
    // Unmapped: up to the next start of any area, found in one pass per list.
    uint64_t next = to + 1;
    for (const List* l : {&kIo, &kRam, &kDataMat, &kUserMat, &kExternal}) {
        t.NextStart(*l, start, &next);
    }
    for (uint32_t i = 0; i < 2; ++i) {
        if (t.Plain(i, &r) && r.first > start) {
            next = std::min(next, r.first);
        }
    }
    if (t.UserBoot(&r) && r.first > start) {
        next = std::min(next, r.first);
    }
    // A closed area sets no boundary, which matches the test at the top.
    if (ocdOpen && kOcdAreaFirst > start) {
        next = std::min<uint64_t>(next, kOcdAreaFirst);
    }
    return piece(next - 1, marea::kOther, 0);
}

AreaSettings CurrentAreaSettings()
{
    AreaSettings s;
    const mcu::McuDefRecord& def = GetMcuDefData();
    s.ocdAccess = Le32(GetDbgDataORV().data(), mcu::dbg::kSecureClass);
    s.flashKind = GetFwCtrlData()[kFwFlashKind];
    s.extraRamEntry = def[kDefExtraRamEntry];
    s.extraFlashFirst = def[kDefExtraFlashFirst];
    s.extraFlashLast = def[kDefExtraFlashLast];
    s.romDisabled = GetPmodeInRomDisFlg() == 1;
    s.downloadOpen = GetDwnpOpenData() == 1;
    s.tmEnabled = GetTMEnable() == 1;
    // Both callbacks ask at the time of the call, while the other fields are fixed when the
    // settings are built.
    s.inTmArea = [](uint32_t a) { return ChkTmArea(a) == 1; };
    s.inExtFlashRom = [](uint32_t first, uint32_t last) { return IsExtFlashRange(first, last); };
    return s;
}

uint32_t ChkBlockArea(uint32_t start, uint32_t end, uint64_t* length, int32_t* areaKind, uint8_t direction,
                      int32_t* accessible)
{
    // Direction 1 means write; every other value is classified as a read.
    const AreaStretch s = ClassifyArea(GetMcuAreaDataORV().data(), CurrentAreaSettings(), start, end, direction == 1);
    if (s.touchesTmArea) {
        // Raised when a stretch touches the area and not lowered here, so it outlasts later
        // stretches that do not.
        SetDwnpDataIncludeTMArea(1);
    }
    *length = s.length;
    *areaKind = int32_t(s.kind);
    *accessible = s.known;
    // The result is 0 even for unmapped addresses; callers learn about those from accessible.
    return 0;
}

}  // namespace firstgen
