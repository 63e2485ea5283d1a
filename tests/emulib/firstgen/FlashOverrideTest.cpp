/*
 * Calls PlanFovr directly on a hand-built area record, with no host or emulator session. An
 * accepted set of ranges turns into clear tables: for the user and data mats, the blocks outside
 * every range, and for the user-boot area a single flag that also depends on the operating mode. A
 * refused set returns 0x01000000, and the caller's tables must keep their earlier contents.
 */
#include <gtest/gtest.h>

#include <vector>

#include "firstgen/FlashOverride.h"

namespace {

using namespace mcu;

constexpr uint32_t kUser = 0xFFF00000, kUserBlock = 0x1000, kUserBlocks = 10;
// Sixteen data blocks match the largest accepted number of ranges, so one range per block can
// cover the whole mat.
constexpr uint32_t kData = 0x00100000, kDataBlock = 0x100, kDataBlocks = 16;
constexpr uint32_t kUbStart = 0xFF7FC000, kUbEnd = 0xFF7FFFFF;
constexpr uint32_t kUserBootMode = 4, kSingleChip = 6;

// Starts from zeros instead of the default record, so the RAM, I/O and external area counts stay 0
// and an address such as 0x30000000 belongs to no area.
AreaRecord Mats()
{
    AreaRecord area{};
    uint8_t* a = area.data();
    SetLe32(a, area::kPfCount, 1);
    SetLe32(a, area::kPfStart, kUser);
    SetLe32(a, area::kPfBlockSize, kUserBlock);
    SetLe32(a, area::kPfBlocks, kUserBlocks);
    SetLe32(a, area::kDfCount, 1);
    SetLe32(a, area::kDfStart, kData);
    SetLe32(a, area::kDfBlockSize, kDataBlock);
    SetLe32(a, area::kDfBlocks, kDataBlocks);
    SetLe32(a, area::kUbStart, kUbStart);
    SetLe32(a, area::kUbEnd, kUbEnd);
    return area;
}

// Both addresses of a pair are inclusive. The copy stops at 16 entries while count takes the full
// list size, so lists should hold at most 16 pairs.
QMXORV_FOVR_DATA Ranges(std::vector<std::pair<uint32_t, uint32_t>> ranges)
{
    QMXORV_FOVR_DATA r{};
    r.count = uint32_t(ranges.size());
    for (size_t i = 0; i < ranges.size() && i < 16; ++i) {
        r.start[i] = ranges[i].first;
        r.end[i] = ranges[i].second;
    }
    return r;
}

uint32_t UserBlock(uint32_t n) { return kUser + n * kUserBlock; }
uint32_t UserBlockEnd(uint32_t n) { return UserBlock(n) + kUserBlock - 1; }

TEST(FlashOverride, RefusedRangesChangeNothing)
{
    QMXORV_FOVR_DATA seventeen = Ranges({});
    seventeen.count = 17;
    struct Case {
        const char* name;
        QMXORV_FOVR_DATA ranges;
        uint32_t limit;
    };
    // Apart from the first case, addresses sit on block boundaries unless misalignment is the
    // point: block 0 alone fails just because 0xFFF00000 exceeds the limit 0x00FFFFFF, and the
    // overlapping pair shares only block 2.
    const Case cases[] = {
        {"17 ranges", seventeen, 0xFFFFFFFF},
        {"start inside a block", Ranges({{UserBlock(1) + 0x10, UserBlockEnd(1)}}), 0xFFFFFFFF},
        {"end inside a block", Ranges({{UserBlock(1), UserBlockEnd(1) - 1}}), 0xFFFFFFFF},
        {"end below start", Ranges({{UserBlock(2), UserBlock(1)}}), 0xFFFFFFFF},
        {"above the address limit", Ranges({{UserBlock(0), UserBlockEnd(0)}}), 0x00FFFFFF},
        {"overlapping", Ranges({{UserBlock(0), UserBlockEnd(2)}, {UserBlock(2), UserBlockEnd(3)}}), 0xFFFFFFFF},
        {"inside another", Ranges({{UserBlock(0), UserBlockEnd(5)}, {UserBlock(2), UserBlockEnd(3)}}), 0xFFFFFFFF},
        {"part of the user-boot area", Ranges({{kUbStart, kUbEnd - 0x100}}), 0xFFFFFFFF},
        {"across two mats", Ranges({{kData, UserBlockEnd(0)}}), 0xFFFFFFFF},
        {"unmapped", Ranges({{0x30000000, 0x3000FFFF}}), 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        firstgen::FovrTables tables;
        // No mat here has 77 blocks, so the value survives only if the refused plan left this
        // count alone.
        tables.user.count = 77;
        EXPECT_EQ(firstgen::PlanFovr(c.ranges, Mats(), c.limit, kUserBootMode, &tables), 0x01000000u);
        EXPECT_EQ(tables.user.count, 77u);
    }
}

TEST(FlashOverride, ClearTablesLeaveCoveredBlocksOut)
{
    firstgen::FovrTables tables;
    ASSERT_EQ(firstgen::PlanFovr(Ranges({{UserBlock(3), UserBlockEnd(4)}}), Mats(), 0xFFFFFFFF, kUserBootMode,
                                 &tables),
              0u);
    ASSERT_EQ(tables.user.count, 8u) << "one range over two of ten blocks";
    std::vector<uint32_t> listed(tables.user.start, tables.user.start + tables.user.count);
    EXPECT_EQ(listed, (std::vector<uint32_t>{UserBlock(0), UserBlock(1), UserBlock(2), UserBlock(5), UserBlock(6),
                                             UserBlock(7), UserBlock(8), UserBlock(9)}));
    // Entry 3 is the first after the gap: block 5, ending at 0xFFF05FFF.
    EXPECT_EQ(tables.user.end[3], UserBlockEnd(5));
    EXPECT_EQ(tables.data.count, kDataBlocks) << "no range in the data mat: all its blocks";
    EXPECT_EQ(tables.userBoot, 1u) << "user-boot mode and no range names the user-boot area";

    // The same tables are passed again, so the new plan has to replace the earlier counts and
    // flag. The data range is blocks 1 and 2, 0x00100100 to 0x001002FF, which makes block 3 the
    // second entry.
    ASSERT_EQ(firstgen::PlanFovr(Ranges({{kUbStart, kUbEnd}, {kData + kDataBlock, kData + 3 * kDataBlock - 1}}),
                                 Mats(), 0xFFFFFFFF, kUserBootMode, &tables),
              0u);
    EXPECT_EQ(tables.userBoot, 0u) << "the user-boot mat is kept";
    EXPECT_EQ(tables.user.count, kUserBlocks);
    ASSERT_EQ(tables.data.count, kDataBlocks - 2);
    EXPECT_EQ(tables.data.start[1], kData + 3 * kDataBlock);

    // Neighbouring ranges touch without overlapping, as 0x001000FF is followed by 0x00100100, and
    // must be accepted.
    std::vector<std::pair<uint32_t, uint32_t>> sixteen;
    for (uint32_t n = 0; n < kDataBlocks; ++n) {
        sixteen.push_back({kData + n * kDataBlock, kData + (n + 1) * kDataBlock - 1});
    }
    ASSERT_EQ(firstgen::PlanFovr(Ranges(sixteen), Mats(), 0xFFFFFFFF, kSingleChip, &tables), 0u) << "16 ranges";
    EXPECT_EQ(tables.data.count, 0u) << "every data-mat block kept";
    EXPECT_EQ(tables.user.count, kUserBlocks);
    EXPECT_EQ(tables.userBoot, 0u) << "not in user-boot mode";
}

}  // namespace
