// Feeds fuzzed override ranges and mat layouts to the planner of the flash
// clear tables: accepted ranges neither overlap nor leave the address
// limit, every listed block lies in its mat and no range covers it whole,
// and refused ranges leave the tables as they were.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "firstgen/FlashOverride.h"

namespace {

using namespace mcu;

// Input: the 132-byte record, then per mat (user, data) start, block size
// and block count, the user-boot area, the address limit and the mode.
constexpr size_t kLayoutBytes = 2 * 12 + 8 + 4 + 1;

// Every listed block lies in its mat; where the mats and the user-boot
// area do not overlap, a range that covers a block whole keeps it off the
// list (otherwise a range counts for the first area it fits only).
template <class Table>
void CheckListed(const Table& t, const QMXORV_FOVR_DATA& r, uint32_t start, uint64_t bytes, bool disjoint)
{
    if (t.count > std::size(t.start)) {
        __builtin_trap();
    }
    for (uint32_t i = 0; i < t.count; ++i) {
        if (t.start[i] < start || uint64_t(t.end[i]) >= start + bytes || t.end[i] < t.start[i]) {
            __builtin_trap();
        }
        for (uint32_t k = 0; disjoint && k < r.count; ++k) {
            if (t.start[i] >= r.start[k] && t.end[i] <= r.end[k]) {
                __builtin_trap();
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < sizeof(QMXORV_FOVR_DATA) + kLayoutBytes) {
        return 0;
    }
    QMXORV_FOVR_DATA r{};
    std::memcpy(&r, data, sizeof r);
    const uint8_t* p = data + sizeof r;
    uint32_t f[8];
    std::memcpy(f, p, sizeof f);
    uint32_t limit = 0;
    std::memcpy(&limit, p + 32, 4);
    const uint32_t mode = p[36] & 7;
    AreaRecord area{};
    uint8_t* a = area.data();
    // Block counts stay small so that a layout fits the tables' room sometimes.
    const uint32_t userBlocks = f[2] % 1100, dataBlocks = f[5] % 2100;
    SetLe32(a, area::kPfCount, 1);
    SetLe32(a, area::kPfStart, f[0]);
    SetLe32(a, area::kPfBlockSize, f[1]);
    SetLe32(a, area::kPfBlocks, userBlocks);
    SetLe32(a, area::kDfCount, 1);
    SetLe32(a, area::kDfStart, f[3]);
    SetLe32(a, area::kDfBlockSize, f[4]);
    SetLe32(a, area::kDfBlocks, dataBlocks);
    SetLe32(a, area::kUbStart, f[6]);
    SetLe32(a, area::kUbEnd, f[7]);

    static firstgen::FovrTables tables;
    tables.user.count = 0xABCD;
    const uint32_t result = firstgen::PlanFovr(r, area, limit, mode, &tables);
    if (result != 0) {
        if (result != 0x01000000 || tables.user.count != 0xABCD) {
            __builtin_trap();
        }
        return 0;
    }
    if (r.count > 16) {
        __builtin_trap();
    }
    for (uint32_t i = 0; i < r.count; ++i) {
        if (r.start[i] > limit || r.end[i] < r.start[i]) {
            __builtin_trap();
        }
        for (uint32_t j = 0; j < i; ++j) {
            if (r.start[i] <= r.end[j] && r.start[j] <= r.end[i]) {
                __builtin_trap();
            }
        }
    }
    const uint64_t userBytes = uint64_t(f[1]) * userBlocks, dataBytes = uint64_t(f[4]) * dataBlocks;
    const auto apart = [](uint64_t s1, uint64_t n1, uint64_t s2, uint64_t n2) { return s1 + n1 <= s2 || s2 + n2 <= s1; };
    const uint64_t ubBytes = f[7] >= f[6] ? uint64_t(f[7]) - f[6] + 1 : 0;
    const bool disjoint = apart(f[0], userBytes, f[3], dataBytes) && apart(f[6], ubBytes, f[0], userBytes) &&
                          apart(f[6], ubBytes, f[3], dataBytes);
    CheckListed(tables.user, r, f[0], userBytes, disjoint);
    CheckListed(tables.data, r, f[3], dataBytes, disjoint);
    return 0;
}
