/*
 * Answers where a target address or range lies by reading the kept MCU records afresh on each
 * call, so the answers follow the records and nothing is cached here. Flash is described as groups
 * of equal blocks, which a common walker turns into inclusive spans and hands to a test until one
 * accepts. RAM areas and trusted-memory bounds are read directly as start and end pairs.
 */
#include "memory/AddrClass.h"

#include <algorithm>

#include "mcu/McuRecords.h"

using namespace mcu;

namespace {

constexpr uint32_t kTmStartGroup = 8, kTmEndGroup = 9;
// The second bank's trusted memory, given only by records with more groups.
constexpr uint32_t kTm2StartGroup = 10, kTm2EndGroup = 11;

// Both bounds are inclusive and 64 bits wide, so a group that reaches the top of the address space
// does not wrap to 0.
struct Span {
    uint64_t first;
    uint64_t last;
};

// The block groups of one mat (its count field), as spans; groups without
// bytes are none.
template <class Visit>
bool AnyGroupSpan(uint32_t countField, Visit&& visit)
{
    const uint8_t* p = GetMcuAreaDataORV().data();
    // The count comes from the record, so it is capped at the number of entries the walk may read.
    for (uint32_t g = 0; g < std::min(Le32(p, countField), area::kMaxGroups); ++g) {
        const uint64_t start = Le32(p, countField + 4 + 4 * g);
        const uint64_t bytes = uint64_t(Le32(p, countField + 0x84 + 4 * g)) * Le32(p, countField + 0x104 + 4 * g);
        // An empty group must be skipped before the span is made, since its last address would
        // fall below its first.
        if (bytes != 0 && visit(Span{start, start + bytes - 1})) {
            return true;
        }
    }
    return false;
}

// The user-boot area, when both its bounds are given.
template <class Visit>
bool UserBootSpan(Visit&& visit)
{
    const uint8_t* p = GetMcuAreaDataORV().data();
    const uint32_t ubStart = Le32(p, area::kUbStart), ubEnd = Le32(p, area::kUbEnd);
    // A zero in either bound means the area is not given.
    return ubStart != 0 && ubEnd != 0 && ubEnd >= ubStart && visit(Span{ubStart, ubEnd});
}

// Flash block groups of both mats and the user-boot area, as spans.
template <class Visit>
bool AnyFlashSpan(Visit&& visit)
{
    return AnyGroupSpan(area::kPfCount, visit) || AnyGroupSpan(area::kDfCount, visit) || UserBootSpan(visit);
}

bool Holds(Span s, uint32_t address) { return address >= s.first && address <= s.last; }

}  // namespace

uint32_t IsMcuRamAddr(uint32_t address)
{
    const uint8_t* a = GetMcuAreaDataORV().data();
    for (uint32_t i = 0; i < std::min(Le32(a, area::kRamCount), area::kMaxAreas); ++i) {
        if (address >= Le32(a, area::kRamStart + 4 * i) && address <= Le32(a, area::kRamEnd + 4 * i)) {
            return 1;
        }
    }
    return 0;
}

uint32_t IsProgramRomAddr(uint32_t address)
{
    return AnyGroupSpan(area::kPfCount, [&](Span s) { return Holds(s, address); }) ? 1 : 0;
}

uint32_t IsDataRomAddr(uint32_t address)
{
    return AnyGroupSpan(area::kDfCount, [&](Span s) { return Holds(s, address); }) ? 1 : 0;
}

uint32_t IsMcuRomAddr(uint32_t address)
{
    return IsProgramRomAddr(address) == 1 || IsDataRomAddr(address) == 1 ||
                   UserBootSpan([&](Span s) { return Holds(s, address); })
               ? 1
               : 0;
}

uint32_t GetFlashRomBlockEndAddr(uint32_t address)
{
    const uint8_t* p = GetMcuAreaDataORV().data();
    const uint32_t groups = std::min(Le32(p, area::kPfCount), area::kMaxGroups);
    uint32_t end = 0xFFFFFFFF;
    for (uint32_t g = 0; g < groups; ++g) {
        const uint32_t start = Le32(p, area::kPfStart + 4 * g);
        // The 32-bit arithmetic may wrap on the way and still give the right end: 0xFFE00000 plus
        // 0x200000 bytes is 0, and minus 1 it is 0xFFFFFFFF.
        end = start + Le32(p, area::kPfBlockSize + 4 * g) * Le32(p, area::kPfBlocks + 4 * g) - 1;
        if (address >= start && address <= end) {
            return end;
        }
    }
    return end;
}

uint32_t GetDataFlashBlockNum()
{
    const uint8_t* p = GetMcuAreaDataORV().data();
    uint64_t blocks = 0;
    for (uint32_t g = 0; g < std::min(Le32(p, area::kDfCount), area::kMaxGroups); ++g) {
        blocks += Le32(p, area::kDfBlocks + 4 * g);
    }
    // The sum is kept in 64 bits and limited to the largest 32-bit value instead of wrapping to a
    // small count.
    return uint32_t(std::min<uint64_t>(blocks, UINT32_MAX));
}

uint32_t IsNotMcuRomArea(uint32_t start, uint32_t end)
{
    // The third condition catches a range that encloses a whole span, where neither of its ends
    // lies inside. This relies on start not being above end.
    const bool touches = AnyFlashSpan([&](Span s) {
        return (start >= s.first && start <= s.last) || (end >= s.first && end <= s.last) ||
               (start <= s.first && end >= s.last);
    });
    return touches ? 0 : 1;
}

uint32_t ChkAreaOverlap(uint32_t start, uint32_t end, const uint32_t* starts, const uint32_t* ends, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        // Bounds are inclusive, so sharing a single address counts as overlap: 0x100 to 0x1FF
        // overlaps an entry starting at 0x1FF, but not one starting at 0x200.
        if (start <= ends[i] && end >= starts[i]) {
            return 1;
        }
    }
    return 0;
}

void GetTmArea(uint32_t* start, uint32_t* end)
{
    const uint8_t* p = GetMcuInfoDataORV().data();
    *start = Le32(p, info::RegCell(info::kRegAddr, kTmStartGroup, 0));
    *end = Le32(p, info::RegCell(info::kRegAddr, kTmEndGroup, 0));
}

uint32_t ChkTmArea(uint32_t address)
{
    uint32_t start = 0, end = 0;
    GetTmArea(&start, &end);
    // At or above the first bank's start only the first bank is asked; the
    // second bank is looked for below it.
    if (address >= start) {
        return address <= end ? 1 : 0;
    }
    const uint8_t* p = GetMcuInfoDataORV().data();
    const uint32_t start2 = Le32(p, info::RegCell(info::kRegAddr, kTm2StartGroup, 0));
    const uint32_t end2 = Le32(p, info::RegCell(info::kRegAddr, kTm2EndGroup, 0));
    // A start of 0 means no second bank; without that test an all-zero pair would claim address 0.
    return Le32(p, info::kRegGroups) > kTm2StartGroup && start2 != 0 && address >= start2 && address <= end2 ? 1 : 0;
}
