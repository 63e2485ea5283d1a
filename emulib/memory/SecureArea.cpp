/*
 * Works out which address ranges are secure and which are non-secure, and judges accesses by them.
 * Six boundary registers are read from the target and combined with the flash groups and RAM areas
 * of the MCU record into two lists, which the range checks then search. Each check that needs the
 * lists reads the registers again first, so a changed partition is seen. The access level decides
 * which list applies, and RefuseSecurePart turns the verdict into a result code.
 */
#include "memory/SecureArea.h"

#include <algorithm>

#include "base/Variant.h"
#include "mcu/McuRecords.h"
#include "mcu/McuResult.h"
#include "mcu/McuMode.h"
#include "memory/MemArea.h"
#include "memory/SfrReg.h"

using namespace mcu;

namespace {

// Both lists are replaced together after a complete read of the registers; when a read fails they
// keep their former content.
SecureAreaList s_secure;
SecureAreaList s_nonSecure;

// The order matters: the values read fill the members of SecureBoundaries by position.
constexpr uint32_t kBoundaryRegs[6] = {0x07804030, 0x07804034, 0x07018400, 0x07018404, 0x07018508, 0x0701850C};
// Ranges a debugger may always touch, whatever the partition.
constexpr uint32_t kOpenFirst = 0x20000000;
constexpr uint32_t kOpenLast = 0x5FFFFFFF;
// Address bit 31 tells the two views of the same memory apart: set for the secure view, clear for
// the non-secure one.
constexpr uint32_t kSecureBit = 0x80000000;

struct Appender {
    SecureAreaList* list;
    // Empty ranges and entries past the list's room are not kept.
    void Range(uint32_t first, uint32_t last) const
    {
        // An empty range arrives as first to first - 1, which is what the comparison catches, also
        // when first is 0 and last has wrapped to 0xFFFFFFFF.
        if (list->count < 16 && last + 1 != first) {
            list->start[list->count] = first;
            list->end[list->count] = last;
            ++list->count;
        }
    }
    void Length(uint32_t first, uint32_t length) const
    {
        if (length != 0) {
            Range(first, first + length - 1);
        }
    }
};

// half is half of the bytes of all groups together; the callers use it as the length seen through
// one view.
struct Groups {
    uint32_t count;
    uint32_t start[area::kMaxGroups];
    uint32_t half;
};

Groups FlashGroups(uint32_t countField)
{
    const uint8_t* a = GetMcuAreaDataORV().data();
    Groups g{std::min(Le32(a, countField), area::kMaxGroups), {}, 0};
    uint64_t total = 0;
    for (uint32_t i = 0; i < g.count; ++i) {
        g.start[i] = Le32(a, countField + 4 + 4 * i);
        // A group's size is the product of two words of the record, summed in 64 bits. Two groups
        // of 0x100000 bytes give a total of 0x200000 and a half of 0x100000.
        total += uint64_t(Le32(a, countField + 0x84 + 4 * i)) * Le32(a, countField + 0x104 + 4 * i);
    }
    g.half = uint32_t(total / 2);
    return g;
}

// One RAM window of `size` bytes at `base` split by boundary value r: the
// secure part is seen at base - secureOffset, the rest non-secure.
void RamWindow(const Appender& s, const Appender& n, uint32_t base, uint32_t secureOffset, uint32_t size, uint32_t r)
{
    // The arithmetic wraps at 32 bits. With base 0x22000000, offset 0x80000000, size 0x100000 and
    // r 0x40000, the secure part is 0xA2000000 to 0xA203FFFF, and adding kSecureBit wraps back to
    // 0x22040000 to 0x220FFFFF for the rest.
    const uint32_t secure = base - secureOffset;
    if (r == 0) {
        n.Range(base, base + size - 1);
    } else if (r < size) {
        s.Length(secure, r);
        const uint32_t from = secure + r + kSecureBit;
        n.Range(from, from - r + size - 1);
    } else {
        s.Range(secure, secure + size - 1);
    }
}

// The range has to lie within a single entry; one that runs from an entry into its neighbour is
// not held. ChkIncludeArea is the check that joins entries.
bool OneEntryHolds(const SecureAreaList& l, uint32_t start, uint32_t end)
{
    for (uint32_t i = 0; i < l.count; ++i) {
        if (start >= l.start[i] && end <= l.end[i]) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Fills both lists from scratch, in the order program flash, data flash, RAM. Apart from the
// boundaries it depends on the MCU area record and the control data, which must be loaded before.
void BuildSecureLists(const SecureBoundaries& b, bool dualBankMode, SecureAreaList* secure, SecureAreaList* nonSecure)
{
    *secure = SecureAreaList{1};
    *nonSecure = SecureAreaList{1};
    const Appender s{secure};
    const Appender n{nonSecure};
    // A group the record does not have contributes nothing.
    auto at = [](const Groups& g, uint32_t k, uint32_t* start) {
        *start = g.start[k];
        return k < g.count;
    };
    uint32_t g0 = 0, g1 = 0, g2 = 0;
    const Groups pf = FlashGroups(area::kPfCount);
    if (pf.count > 0 && GetFwCtrlData()[fw::kDualBank] != 0) {
        const uint32_t r1 = b.programFlash;
        if (dualBankMode) {
            // In dual mode each bank is a quarter of the total and is split by the same boundary.
            // Groups 2 and 3 give the secure view of the banks, 0 and 1 the non-secure one; a
            // masked boundary above 0x7FFFF makes the banks wholly secure.
            const uint32_t p = pf.half / 2;
            const bool split = (r1 & 0x00FF8000) <= 0x7FFFF;
            for (uint32_t k : {2u, 3u}) {
                if (at(pf, k, &g2)) {
                    split ? s.Length(g2 + p - r1, r1) : s.Length(g2, p);
                }
            }
            for (uint32_t k : {0u, 1u}) {
                if (split && at(pf, k, &g0)) {
                    n.Length(g0, p - r1);
                }
            }
        } else {
            const uint32_t p = pf.half;
            // The secure part lies at the top of program flash. With p 0x100000 and r1 0x40000,
            // the last 0x40000 bytes of group 1 are secure and the first 0xC0000 of group 0
            // non-secure.
            if ((r1 & 0x00FF8000) <= 0xFFFFF) {
                if (at(pf, 1, &g1)) {
                    s.Length(g1 + p - r1, r1);
                }
                if (at(pf, 0, &g0)) {
                    n.Length(g0, p - r1);
                }
            } else if (at(pf, 1, &g1)) {
                s.Length(g1, p);
            }
        }
    }
    const Groups df = FlashGroups(area::kDfCount);
    if (df.count > 0) {
        const uint32_t r2 = b.dataFlash;
        // Data flash is split the other way round: the secure part is the first r2 bytes and the
        // non-secure part follows it. From a masked value of 0xC000 on, all of it is secure.
        if ((r2 & 0xF800) < 0xC000) {
            if (at(df, 1, &g1)) {
                s.Length(g1, r2);
            }
            n.Range(df.start[0] + r2, df.start[0] + df.half - 1);
        } else if (at(df, 1, &g1)) {
            s.Length(g1, df.half);
        }
    }
    const uint8_t* a = GetMcuAreaDataORV().data();
    const uint32_t rams = std::min(Le32(a, area::kRamCount), area::kMaxAreas);
    if (rams >= 1) {
        const uint32_t ram0 = Le32(a, area::kRamStart);
        RamWindow(s, n, ram0, 0x80000000, 0x100000, b.ram0Low);
        // This boundary counts from the start of the RAM, not of the upper window. With r4
        // 0x140000 the secure part is the window's first 0x40000 bytes, and the non-secure rest
        // runs from ram0 + 0x140000 to ram0 + 0x17FFFF.
        const uint32_t r4 = b.ram0High;
        const uint32_t secure0 = ram0 - 0x7FF00000;
        if (r4 <= 0x100000) {
            n.Range(ram0 + 0x100000, ram0 + 0x17FFFF);
        } else if (r4 < 0x180000) {
            const uint32_t last = secure0 + r4 - 0x100001;
            s.Range(secure0, last);
            const uint32_t from = last + 1 + kSecureBit;
            n.Range(from, from - r4 + 0x17FFFF);
        } else {
            s.Range(secure0, secure0 + 0x7FFFF);
        }
    }
    if (rams >= 2) {
        const uint32_t ram1 = Le32(a, area::kRamStart + 4);
        RamWindow(s, n, ram1, 0x80000000, 0x20000, b.ram1Low);
        const uint32_t r6 = b.ram1High;
        // Zero is handled here because RamWindow would then list the lower window at ram1, not the
        // upper one at ram1 + 0x20000.
        if (r6 == 0) {
            n.Range(ram1 + 0x20000, ram1 + 0x3FFFF);
        } else {
            RamWindow(s, n, ram1, 0x7FFE0000, 0x20000, r6);
        }
    }
}

uint32_t ReadSecureNonSecureAreaInfo()
{
    uint32_t values[6];
    for (int i = 0; i < 6; ++i) {
        // The boundary registers sit behind the security mapping at level 2.
        const uint32_t address = GetALORV() == 2 ? kBoundaryRegs[i] | kSecureBit : kBoundaryRegs[i];
        if (uint32_t r = GetMcuSfrValue(address, 2, &values[i])) {
            return r;
        }
    }
    const SecureBoundaries bounds{values[0], values[1], values[2], values[3], values[4], values[5]};
    BuildSecureLists(bounds, GetBankModeDataORV() == pmode::kDual, &s_secure, &s_nonSecure);
    return 0;
}

const SecureAreaList& GetMcuSecInfo() { return s_secure; }
const SecureAreaList& GetMcuNonSecInfo() { return s_nonSecure; }

// Tells whether the entries together cover the range without a gap. Entries 0x1000 to 0x1FFF and
// 0x2000 to 0x2FFF cover 0x1800 to 0x27FF: s moves on to 0x2000 and the second entry holds the
// rest.
uint32_t ChkIncludeArea(uint32_t start, uint32_t end, const uint32_t* starts, const uint32_t* ends, uint32_t count)
{
    uint64_t s = start;
    for (uint32_t i = 0; i < count;) {
        if (s >= starts[i] && s <= ends[i]) {
            if (end <= ends[i]) {
                return 1;
            }
            s = uint64_t(ends[i]) + 1;
            // The entries need not be sorted, so the search starts over for the new s. As s grows
            // each time, the loop ends.
            i = 0;
            continue;
        }
        ++i;
    }
    return 0;
}

uint32_t ChkInvalidAreaForNonSecure(uint32_t start, uint32_t end, uint32_t* invalid)
{
    // The lists are read first, also for the window that is always open.
    if (uint32_t r = ReadSecureNonSecureAreaInfo()) {
        return r;
    }
    if (start >= kOpenFirst && end <= kOpenLast && start <= end) {
        *invalid = 0;
        return 0;
    }
    // At level 1 only non-secure ranges are allowed. At other levels bit 31 of the start address
    // selects the list to search.
    if (GetALORV() == 1) {
        *invalid = OneEntryHolds(s_nonSecure, start, end) ? 0 : 1;
    } else if (s_nonSecure.count == 0 && (start & kSecureBit) == 0) {
        *invalid = 1;
    } else {
        *invalid = OneEntryHolds((start & kSecureBit) != 0 ? s_secure : s_nonSecure, start, end) ? 0 : 1;
    }
    return 0;
}

uint32_t ChkSecureArea(uint32_t start, uint32_t end, uint32_t* refused)
{
    *refused = 0;
    uint64_t length = 0;
    uint32_t kind = 0, valid = 0;
    if (uint32_t r = ChkBlockArea(start, end, &length, &kind, marea::kRead, &valid)) {
        return r;
    }
    // Only these kinds are judged by the boundary lists; no boundary register is read for the
    // others.
    if (kind == marea::kRam || kind == marea::kMramCode || kind == marea::kMramData) {
        return ChkInvalidAreaForNonSecure(start, end, refused);
    }
    // These kinds have no entries in the lists, so at level 1 bit 31 of the start address alone
    // decides. Other levels leave refused at 0.
    if (GetALORV() == 1 && (kind == marea::kOther || kind == marea::kMramBoot || kind == marea::kMramConfig)) {
        *refused = (start & kSecureBit) != 0 ? 1 : 0;
    }
    return 0;
}

uint32_t RefuseSecurePart(uint32_t first, uint32_t last)
{
    // The first version's targets have no secure areas.
    if constexpr (qmx::kFirstVersion) {
        return qmx::kOk;
    }
    uint32_t refused = 0;
    // A failed area check or register read is returned as it is, so the caller can tell it from a
    // refusal.
    if (uint32_t r = ChkSecureArea(first, last, &refused)) {
        return r;
    }
    return refused == 1 ? qmx::kErrSecureArea : qmx::kOk;
}
