#include <gtest/gtest.h>

#include "recorder/RecordFormat.h"

using namespace recorder;

namespace {

RecordHeader Blocks(uint64_t maxBlkcnt, uint64_t firstBlk, uint64_t lastBlk)
{
    RecordHeader h;
    h.last_clk[2] = 1000;
    h.max_blkcnt = maxBlkcnt;
    h.first_blk = firstBlk;
    h.last_blk = lastBlk;
    return h;
}

RecordHeader WithoutFrames(RecordHeader h)
{
    h.last_clk[2] = 0;
    return h;
}

}  // namespace

TEST(RecordFormat, SlotsAFileReachesInto)
{
    EXPECT_EQ(SlotsInFile(0), 0u);
    EXPECT_EQ(SlotsInFile(kHeaderBytes), 0u);
    EXPECT_EQ(SlotsInFile(kHeaderBytes + 1), 1u) << "a slot cut short still counts";
    EXPECT_EQ(SlotsInFile(kHeaderBytes + kBlockBytes), 1u);
    EXPECT_EQ(SlotsInFile(kHeaderBytes + 3 * kBlockBytes + 276), 4u);
    EXPECT_EQ(SlotsInFile(UINT64_MAX), (UINT64_MAX - kHeaderBytes) / kBlockBytes + 1);
}

TEST(RecordFormat, BlockFieldsMustNameSlotsTheFileHas)
{
    struct Case {
        const char* name;
        RecordHeader header;
        uint64_t slots;
        bool fits;
    };
    const Case cases[] = {
        {"blocks in a line", Blocks(0, 0, 2), 3, true},
        {"a line longer than the file", Blocks(0, 0, 3), 3, false},
        {"a line whose oldest block follows its newest", Blocks(0, 2, 1), 3, false},
        {"a full ring", Blocks(3, 1, 0), 3, true},
        {"a ring that has not come round", Blocks(3, 0, 1), 3, true},
        {"a ring in fewer slots than the file has", Blocks(2, 1, 0), 3, true},
        {"a newest block outside the ring", Blocks(3, 1, 3), 3, false},
        {"an oldest block outside the ring", Blocks(3, 3, 0), 3, false},
        {"a ring larger than the file", Blocks(4, 1, 0), 3, false},
        {"a ring with every bit set", Blocks(UINT64_MAX, 1, UINT64_MAX - 1), 3, false},
        {"a file without slots", Blocks(0, 0, 0), 0, false},
        // A header without frames never has its blocks read.
        {"no frames, whatever the fields say", WithoutFrames(Blocks(7, 9, 99)), 0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BlocksFitSlots(c.header, c.slots), c.fits) << c.name;
    }
}
