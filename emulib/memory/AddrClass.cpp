#include "memory/AddrClass.h"

#include <algorithm>

#include "mcu/McuRecords.h"

using namespace mcu;

namespace {

constexpr uint32_t kTmStartGroup = 8, kTmEndGroup = 9;

struct Span {
    uint64_t first;
    uint64_t last;
};

// Flash block groups of both mats and the user-boot area, as spans.
template <class Visit>
bool AnyFlashSpan(Visit&& visit)
{
    const uint8_t* p = GetMcuAreaDataORV().data();
    for (uint32_t countField : {area::kPfCount, area::kDfCount}) {
        for (uint32_t g = 0; g < std::min(Le32(p, countField), area::kMaxGroups); ++g) {
            const uint64_t start = Le32(p, countField + 4 + 4 * g);
            const uint64_t bytes = uint64_t(Le32(p, countField + 0x84 + 4 * g)) * Le32(p, countField + 0x104 + 4 * g);
            if (bytes != 0 && visit(Span{start, start + bytes - 1})) {
                return true;
            }
        }
    }
    const uint32_t ubStart = Le32(p, area::kUbStart), ubEnd = Le32(p, area::kUbEnd);
    return ubStart != 0 && ubEnd != 0 && ubEnd >= ubStart && visit(Span{ubStart, ubEnd});
}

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

uint32_t IsMcuRomAddr(uint32_t address)
{
    return AnyFlashSpan([&](Span s) { return address >= s.first && address <= s.last; }) ? 1 : 0;
}

uint32_t IsNotMcuRomArea(uint32_t start, uint32_t end)
{
    const bool touches = AnyFlashSpan([&](Span s) {
        return (start >= s.first && start <= s.last) || (end >= s.first && end <= s.last) ||
               (start <= s.first && end >= s.last);
    });
    return touches ? 0 : 1;
}

uint32_t ChkAreaOverlap(uint32_t start, uint32_t end, const uint32_t* starts, const uint32_t* ends, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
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
    return address >= start && address <= end ? 1 : 0;
}
