#include "core/DspRanges.h"

#include <gtest/gtest.h>

#include <random>

namespace dwc {
namespace {

const DspRange* firstHolding(const DspRanges& ranges, uint32_t address)
{
    for (const DspRange& range : ranges)
        if (range.start <= address && address <= range.end) return &range;
    return nullptr;
}

TEST(DspRangesTest, TheFirstRangeAddedThatHoldsAnAddressIsFound)
{
    // Ranges that overlap, nest, touch, share a start, end at the top of the
    // addresses or wrapped below their start (holding nothing), few and many:
    // every address near a bound finds what a look at each range in turn
    // finds.
    std::mt19937 random(116);
    for (const size_t count : {size_t(0), size_t(1), size_t(5), size_t(9), size_t(40), size_t(600)}) {
        DspRanges ranges;
        std::vector<uint32_t> bounds = {0, 0xFFFFFFFF};
        for (size_t i = 0; i < count; ++i) {
            const uint32_t start = i % 7 == 0 ? 0xFFFFFF00 : uint32_t(random() % 4096) * 16;
            uint32_t end = start + uint32_t(random() % 256);
            if (i % 11 == 3) end = start - 1;
            if (i % 13 == 5) end = 0xFFFFFFFF;
            ranges.add({"R" + std::to_string(i), start, end});
            bounds.insert(bounds.end(), {start, end});
        }
        for (const uint32_t bound : bounds)
            for (const uint32_t address : {bound - 1, bound, bound + 1})
                ASSERT_EQ(findDspRange(ranges, address), firstHolding(ranges, address))
                    << count << " ranges, address " << std::hex << address;
    }
}

TEST(DspRangesTest, ARangeAddedAfterALookUpIsFound)
{
    DspRanges ranges;
    for (uint32_t i = 0; i < 20; ++i) ranges.add({"R", 0x1000 * i, 0x1000 * i + 0xFF});
    EXPECT_EQ(findDspRange(ranges, 0x30000), nullptr);
    ranges.add({"LATE", 0x30000, 0x300FF});
    ASSERT_NE(findDspRange(ranges, 0x30000), nullptr);
    EXPECT_EQ(findDspRange(ranges, 0x30000)->name, "LATE");
    ranges.clear();
    EXPECT_EQ(findDspRange(ranges, 0x30000), nullptr);
}

}  // namespace
}  // namespace dwc
