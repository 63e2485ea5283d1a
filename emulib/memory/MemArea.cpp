/*
 * Answers what lies at a target address from the MCU records: the kind of memory, how far it
 * reaches, its byte order and its access method. ChkBlockArea and ChkAreaAccessMethod describe
 * just the leading piece of a range, so a caller covers the whole range by moving start on by the
 * returned length and asking again. No answer is cached here, and a few of them also need a
 * setting from the target, whose read can fail.
 */
#include "memory/MemArea.h"

#include <algorithm>

#include "base/FirstGenMemServices.h"
#include "base/Variant.h"
#include "mcu/McuRecords.h"
#include "mcu/RunState.h"
#include "memory/Download.h"
#include "memory/EndianState.h"
#include "memory/ExtFlashDef.h"
#include "memory/MemRead.h"
#include "memory/RamDwnp.h"

using namespace mcu;

namespace {

// Both bounds are inclusive. They are 64 bits wide so that sums such as start plus size do not
// wrap for an area that ends at 0xFFFFFFFF.
struct Range {
    uint64_t first;
    uint64_t last;
    bool Holds(uint64_t a) const { return a >= first && a <= last; }
};

const uint8_t* AreaBytes() { return GetMcuAreaDataORV().data(); }

Range Entry(uint32_t startCol, uint32_t endCol, uint32_t i)
{
    return {Le32(AreaBytes(), startCol + 4 * i), Le32(AreaBytes(), endCol + 4 * i)};
}

// The limit keeps a count from the record from running past the fixed number of slots in its
// columns.
uint32_t Count(uint32_t field, uint32_t max) { return std::min(Le32(AreaBytes(), field), max); }

// The block of a flash group list that holds a, as a range.
bool FlashBlock(uint32_t countField, uint64_t a, Range* block)
{
    const uint8_t* p = AreaBytes();
    for (uint32_t i = 0; i < Count(countField, area::kMaxGroups); ++i) {
        const uint64_t s = Le32(p, countField + 4 + 4 * i);
        // A group list is the count, then three columns of 32 words each: starts at 4, block sizes
        // at 4 + 0x80 = 0x84 and block counts at 0x104.
        const uint64_t size = Le32(p, countField + 0x84 + 4 * i);
        const uint64_t n = Le32(p, countField + 0x104 + 4 * i);
        if (size != 0 && a >= s && a < s + size * n) {
            // The division rounds down to a block start: with s 0x1000, size 0x400 and a 0x1500,
            // one whole block is skipped and the result is 0x1400 to 0x17FF.
            const uint64_t first = s + (a - s) / size * size;
            *block = {first, first + size - 1};
            return true;
        }
    }
    return false;
}

// With access level value 2 the window moves to the upper half of the address space, so 0x0100B000
// becomes 0x8100B000.
uint32_t MapWindow(uint32_t address) { return GetALORV() == 2 ? address | 0x80000000u : address; }
Range DebugWindow() { return {MapWindow(kDebugWindowFirst), MapWindow(kDebugWindowLast)}; }

// Secure-area access class: 0 none, 1 writes only, 2 both, 3 reads only.
bool WindowAllows(uint32_t access)
{
    const uint32_t c = Le32(GetDbgDataORV().data(), dbg::kSecureClass);
    return access == marea::kRead ? (c == 2 || c == 3) : (c == 1 || c == 2);
}

// The range is filled in even when the result is false, so callers must test the result before
// using it. A zero start or end counts as no user boot area.
bool UserBoot(Range* r)
{
    const uint32_t s = Le32(AreaBytes(), area::kUbStart);
    const uint32_t e = Le32(AreaBytes(), area::kUbEnd);
    *r = {s, e};
    return s != 0 && e != 0;
}

bool FcuAreas(uint64_t a, Range* r)
{
    const uint64_t size = Le32(AreaBytes(), area::kFcuSize);
    if (size == 0) {
        return false;
    }
    // The two areas share one size field and differ only in their start.
    for (uint32_t field : {area::kFcuRam, area::kFcuStart}) {
        const uint64_t s = Le32(AreaBytes(), field);
        if (a >= s && a < s + size) {
            *r = {s, s + size - 1};
            return true;
        }
    }
    return false;
}

// Both ends are inclusive and neither may lie below start. For start 0x1000, last 0x1FFF and end
// 0x17FF the result is 0x800.
uint64_t LengthTo(uint64_t start, uint64_t last, uint64_t end) { return std::min(last, end) - start + 1; }

// Bit 0 of a 32-bit register read through the memory engine, in the order
// the host set for the target.
uint32_t RegisterBit0(uint32_t address, bool* set)
{
    uint8_t b[4] = {};
    if (uint32_t r = MemDump(address, address + 3, 2, b)) {
        return r;
    }
    *set = (HostByteOrder() == 0 ? b[0] : b[3]) & 1;
    return 0;
}

// Bytes from start up to the next start of any known area, at most to end.
uint64_t GapLength(uint64_t start, uint64_t end, uint32_t access)
{
    // One past the end in 64 bits, so the whole rest of the range is the answer when no area
    // starts inside it, even with end at 0xFFFFFFFF.
    uint64_t next = end + 1;
    auto consider = [&](uint64_t s) {
        // Only starts strictly above the current one can shorten the gap, which keeps the length
        // at 1 or more for a range that is not reversed. The nearest start wins, whatever order
        // the lists are in.
        if (s > start && s < next) {
            next = s;
        }
    };
    const uint8_t* p = AreaBytes();
    for (uint32_t i = 0; i < Count(area::kIoCount, area::kMaxAreas); ++i) {
        consider(Le32(p, area::kIoStart + 4 * i));
    }
    for (uint32_t i = 0; i < Count(area::kRamCount, area::kMaxAreas); ++i) {
        consider(Le32(p, area::kRamStart + 4 * i));
    }
    for (uint32_t i = 0; i < Count(area::kExCount, area::kMaxAreas); ++i) {
        consider(Le32(p, area::kExStart + 4 * i));
    }
    for (uint32_t field : {area::kPfCount, area::kDfCount}) {
        for (uint32_t i = 0; i < Count(field, area::kMaxGroups); ++i) {
            consider(Le32(p, field + 4 + 4 * i));
        }
    }
    if (Le32(p, area::kFcuSize) != 0) {
        consider(Le32(p, area::kFcuStart));
        consider(Le32(p, area::kFcuRam));
    }
    Range ub;
    if (UserBoot(&ub)) {
        consider(ub.first);
    }
    // The window bounds the gap only if this access may use it. Otherwise ChkBlockArea does not
    // report it as a piece of its own, and the gap may run across it.
    if (WindowAllows(access)) {
        consider(DebugWindow().first);
    }
    return next - start;
}

}  // namespace

// The tests go from the most specific area to the most general, and the first area holding start
// decides, so moving a test changes the result where areas overlap. A piece that cannot be
// accessed still returns 0, with valid 0 and a length to skip. On the path below the first-version
// branch, a nonzero result comes only from a failed register read, and the outputs are then not
// set.
uint32_t ChkBlockArea(uint32_t start, uint32_t end, uint64_t* length, QMXORVENM_MAREA_TYPE* kind, uint32_t access,
                      uint32_t* valid)
{
    if constexpr (qmx::kFirstVersion) {
        int32_t k = 0, known = 0;
        const uint32_t r = firstgen::ChkBlockArea(start, end, length, &k, uint8_t(access), &known);
        *kind = QMXORVENM_MAREA_TYPE(k);
        *valid = uint32_t(known);
        return r;
    }
    const uint32_t mcuClass = GetFwCtrlData()[fw::kMcuClass];
    const bool romOff = GetPmodeInRomDisFlg() == 1;
    auto piece = [&](uint64_t last, QMXORVENM_MAREA_TYPE k, uint32_t v) {
        *length = LengthTo(start, last, end);
        *kind = k;
        *valid = v;
        return 0u;
    };
    if (DebugWindow().Holds(start) && WindowAllows(access)) {
        return piece(DebugWindow().last, marea::kOther, 1);
    }
    for (uint32_t i = 0; i < Count(area::kIoCount, area::kMaxAreas); ++i) {
        const Range r = Entry(area::kIoStart, area::kIoEnd, i);
        if (r.Holds(start)) {
            return piece(r.last, marea::kOther, 1);
        }
    }
    const uint32_t ramCount = Count(area::kRamCount, area::kMaxAreas);
    // On these classes a run of entries in the RAM list is really configuration memory. It must be
    // tested before the plain RAM loop, which would report it as kRam.
    if (mcuClass == 3 || mcuClass == 6) {
        const McuDefRecord& d = GetMcuDefData();
        for (uint32_t h = d[def::kCfgFirst]; h < d[def::kCfgFirst] + d[def::kCfgCount] && h < ramCount; ++h) {
            const Range r = Entry(area::kRamStart, area::kRamEnd, h);
            if (!r.Holds(start)) {
                continue;
            }
            // Writes need the download state to be open, and with ROM disabled only class 6 keeps
            // these areas usable.
            bool ok = !(access == marea::kWrite && GetDwnpOpenData() != 1) && !(romOff && mcuClass != 6);
            const uint32_t index = h - d[def::kCfgFirst];
            // Entries below kCfgAlways need no further permission to be written, those from there
            // up to kCfgWritable ask bit 0 of their own register, and later ones are refused. With
            // kCfgAlways 1 and kCfgWritable 3, index 2 asks the register at kCfgReg5 + 1.
            if (ok && access == marea::kWrite && index >= d[def::kCfgAlways]) {
                ok = false;
                if (index < d[def::kCfgWritable]) {
                    if (uint32_t r2 = RegisterBit0(d[def::kCfgReg5 + index - d[def::kCfgAlways]], &ok)) {
                        return r2;
                    }
                }
            }
            return ok ? piece(r.last, mcuClass == 6 ? marea::kMramConfig : marea::kExtra, 1)
                      : piece(r.last, marea::kOther, 0);
        }
    }
    for (uint32_t i = 0; i < ramCount; ++i) {
        const Range r = Entry(area::kRamStart, area::kRamEnd, i);
        if (r.Holds(start)) {
            return piece(r.last, marea::kRam, 1);
        }
    }
    Range r;
    if (FcuAreas(start, &r)) {
        return piece(r.last, marea::kOther, 1);
    }
    // Worked out once for the whole range, since flash and user boot addresses can also turn out
    // to be external memory when ROM is disabled.
    const QMXORVENM_MAREA_TYPE external = IsExtFlashRange(start, end) ? marea::kExtFlash : marea::kExternal;
    if (FlashBlock(area::kDfCount, start, &r)) {
        // Class 6 data memory stays usable with ROM disabled, unlike the data flash of the other
        // classes below.
        if (mcuClass == 6) {
            return piece(r.last, marea::kMramData, 1);
        }
        return romOff ? piece(r.last, marea::kOther, 0) : piece(r.last, marea::kDataMat, 1);
    }
    if (FlashBlock(area::kPfCount, start, &r)) {
        // With ROM disabled these addresses lead to the external bus. The exception is class 6
        // with address bit 31 set, where the piece is reported as unusable.
        if (romOff) {
            return mcuClass == 6 && (start & 0x80000000u) != 0 ? piece(r.last, marea::kOther, 0)
                                                               : piece(r.last, external, 1);
        }
        return piece(r.last, mcuClass == 6 ? marea::kMramCode : marea::kUserMat, 1);
    }
    if (UserBoot(&r) && r.Holds(start)) {
        if (romOff && mcuClass != 6) {
            return piece(r.last, external, 1);
        }
        // Only a write has to find bit 0 of the register set; reads go ahead without asking the
        // target.
        if (access == marea::kWrite) {
            bool open = false;
            if (uint32_t r2 = RegisterBit0(GetMcuDefData()[def::kSecureReg], &open)) {
                return r2;
            }
            if (!open) {
                return piece(r.last, marea::kOther, 0);
            }
        }
        return piece(r.last, mcuClass == 6 ? marea::kMramBoot : marea::kUserBoot, 1);
    }
    for (uint32_t i = 0; i < Count(area::kExCount, area::kMaxAreas); ++i) {
        const Range e = Entry(area::kExStart, area::kExEnd, i);
        if (e.Holds(start)) {
            return piece(e.last, external, 1);
        }
    }
    *length = GapLength(start, end, access);
    *kind = marea::kOther;
    *valid = 0;
    return 0;
}

namespace {

// The chip select whose 16 MB window holds the address, or -1. CS0 sits at
// the top, CS1 to CS7 follow it downwards.
int ChipSelectOf(uint32_t address)
{
    if constexpr (qmx::kFirstVersion) {
        if (address >= 0xFF000000) {
            return 0;
        }
        return address >= 0x01000000 && address <= 0x07FFFFFF ? int(8 - (address >> 24)) : -1;
    }
    // The top byte gives the number: 0x7A000000 yields 0x7F - 0x7A = 5. In the first version
    // 0x05000000 yields 8 - 5 = 3, and chip select 0 lies apart at the top of the address space.
    return address >= 0x78000000 && address <= 0x7FFFFFFF ? int(0x7F - (address >> 24)) : -1;
}

// The I/O register area's byte order, or 0 in the debug register window.
bool FixedOrder(uint32_t address, uint8_t* order)
{
    const uint8_t* p = AreaBytes();
    for (uint32_t i = 0; i < Count(area::kIoCount, area::kMaxAreas); ++i) {
        if (Entry(area::kIoStart, area::kIoEnd, i).Holds(address)) {
            *order = p[area::kIoEndian + i];
            return true;
        }
    }
    if (DebugWindow().Holds(address)) {
        *order = 0;
        return true;
    }
    return false;
}

}  // namespace

void GetEndianType(uint32_t address, uint8_t* order)
{
    if (FixedOrder(address, order)) {
        return;
    }
    const uint8_t* p = AreaBytes();
    for (uint32_t i = 0; i < Count(area::kExCount, area::kMaxAreas); ++i) {
        if (Entry(area::kExStart, area::kExEnd, i).Holds(address)) {
            *order = p[area::kExEndian + i];
            return;
        }
    }
    *order = TargetByteOrder();
}

uint32_t GetEndianType2(uint32_t address, uint8_t* order)
{
    if (FixedOrder(address, order)) {
        return 0;
    }
    const uint8_t* p = AreaBytes();
    const bool chipSelect0 = ChipSelectOf(address) == 0;
    const bool romDisabled = GetPmodeInRomDisFlg() == 1;
    for (uint32_t i = 0; i < Count(area::kExCount, area::kMaxAreas); ++i) {
        // An external area record decides before the chip select is asked. With ROM disabled its
        // stored byte order is used, and the target is read only for a chip select 0 address that
        // no record holds.
        if (Entry(area::kExStart, area::kExEnd, i).Holds(address)) {
            *order = !romDisabled && chipSelect0 ? TargetByteOrder() : p[area::kExEndian + i];
            return 0;
        }
    }
    if (romDisabled && chipSelect0) {
        return GetMcuExtCsEndian(0, order);
    }
    *order = TargetByteOrder();
    return 0;
}

uint32_t GetEndianTypeExtRom(uint32_t address, uint8_t* order)
{
    if (FixedOrder(address, order)) {
        return 0;
    }
    const int cs = ChipSelectOf(address);
    // Chip select 0 is asked only while ROM is disabled. With ROM enabled it goes on to the area
    // records like an address outside the windows.
    if (cs > 0 || (cs == 0 && GetPmodeInRomDisFlg() == 1)) {
        return GetMcuExtCsEndian(uint32_t(cs), order);
    }
    const uint8_t* p = AreaBytes();
    for (uint32_t i = 0; i < Count(area::kExCount, area::kMaxAreas); ++i) {
        if (Entry(area::kExStart, area::kExEnd, i).Holds(address) && p[area::kExRomEndian + i] == 1) {
            return GetMcuExtSdCsEndian(order);
        }
    }
    *order = TargetByteOrder();
    return 0;
}

// size is written only when found becomes 1. An external flash range ends the search with found 0,
// although an area record holds its start.
void GetExtAccessSize(uint32_t start, uint32_t end, uint32_t* size, uint32_t* found)
{
    *found = 0;
    for (uint32_t i = 0; i < Count(area::kExCount, area::kMaxAreas); ++i) {
        if (Entry(area::kExStart, area::kExEnd, i).Holds(start)) {
            if (!IsExtFlashRange(start, end)) {
                *size = Le32(AreaBytes(), area::kExWidth + 4 * i);
                *found = 1;
            }
            return;
        }
    }
}

// Outside the entries the method and permission are 0.
void ChkAreaAccessMethod(uint32_t start, uint32_t end, uint64_t* length, uint32_t* method, uint32_t* permission)
{
    const uint8_t* p = GetMcuInfoDataORV().data();
    *length = uint64_t(end) - start + 1;
    *method = 0;
    *permission = 0;
    const uint32_t count = std::min(Le32(p, info::kAmCount), info::kMaxAm);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t s = Le32(p, info::kAmStart + 4 * i);
        const uint32_t e = Le32(p, info::kAmEnd + 4 * i);
        if (start >= s && start <= e) {
            *length = uint64_t(std::min(end, e)) - start + 1;
            *method = Le32(p, info::kAmMethod + 4 * i);
            *permission = Le32(p, info::kAmPermission + 4 * i);
            return;
        }
        // The piece stops just before the next entry: start 0x1000 and an entry at 0x1800 give
        // length 0x800, and the next call begins inside that entry. The first fitting entry
        // decides, so the list has to be in ascending address order.
        if (start < s && end >= s) {
            *length = s - start;
            return;
        }
    }
}

uint32_t ReplaceAccAddr(uint32_t* start, uint32_t* end, uint32_t* offset)
{
    const uint8_t* p = GetMcuInfoDataORV().data();
    uint32_t applied = 0;
    const uint32_t count = std::min(Le32(p, info::kAmCount), info::kMaxAm);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t add = Le32(p, info::kAmOffset + 4 * i);
        // Only start is matched and end moves along by the same amount, so the length is kept. The
        // sums wrap at 32 bits, so an offset of 0xFFFFF000 moves both down by 0x1000.
        if (*start >= Le32(p, info::kAmStart + 4 * i) && *start <= Le32(p, info::kAmEnd + 4 * i) && add != 0) {
            *start += add;
            *end += add;
            *offset = add;
            applied = 1;
        }
    }
    return applied;
}

bool IsMcuInRomArea(QMXORVENM_MAREA_TYPE kind)
{
    return kind == marea::kUserMat || kind == marea::kDataMat || kind == marea::kUserBoot || kind == marea::kExtra;
}

// Relies on the four MRAM kinds having consecutive numbers, 8 to 11.
bool IsMcuInMramArea(QMXORVENM_MAREA_TYPE kind) { return kind >= marea::kMramCode && kind <= marea::kMramConfig; }

// Tests the area at kFcuStart alone; the one at kFcuRam, which FcuAreas also accepts, gives 0
// unless the two overlap.
uint32_t IsMcuFcuFirmArea(uint32_t address)
{
    const uint64_t size = Le32(AreaBytes(), area::kFcuSize);
    const uint64_t s = Le32(AreaBytes(), area::kFcuStart);
    return size != 0 && address >= s && address < s + size ? 1 : 0;
}

void OffsetCWriteAddr(uint8_t order, uint32_t address, uint32_t* out)
{
    // Mirrors the byte position inside its 4-byte word: 0x1001 becomes 0x1002 and 0x1000 becomes
    // 0x1003. An order other than 0 or 1 leaves out unchanged.
    if (order == 1) {
        *out = (address & ~3u) | (3 - (address & 3));
    } else if (order == 0) {
        *out = address;
    }
}

void ReplaceEndianLWord2Byte(const uint32_t* values, uint8_t* bytes, uint8_t order, uint32_t count)
{
    for (uint32_t v = 0; v < count; ++v) {
        for (uint32_t i = 0; i < 4; ++i) {
            // 0x12345678 becomes 12 34 56 78 in order 1 and 78 56 34 12 otherwise.
            bytes[4 * v + i] = uint8_t(order == 1 ? values[v] >> (24 - 8 * i) : values[v] >> (8 * i));
        }
    }
}

void ReplaceEndian(uint8_t* buffer, uint32_t accessSize, uint32_t length)
{
    // The size codes 1 and 2 mean 2 and 4 bytes, and with other codes nothing is swapped. An
    // incomplete unit at the end stays as it is: of 7 bytes with code 2, the last 3 are not
    // touched.
    const uint32_t unit = accessSize == 1 ? 2 : accessSize == 2 ? 4 : 1;
    for (uint32_t i = 0; unit > 1 && i + unit <= length; i += unit) {
        std::reverse(buffer + i, buffer + i + unit);
    }
}
