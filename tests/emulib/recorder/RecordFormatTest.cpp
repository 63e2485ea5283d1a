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

// The block fields are taken as they are, and counted as the header says;
// only a ring's ends must lie within it. The file's slots are looked at only
// when a query reaches them.
TEST(RecordFormat, BlockFieldsAsTheHeaderGivesThem)
{
    struct Case {
        const char* name;
        RecordHeader header;
        bool valid;
        uint64_t count;
    };
    const Case cases[] = {
        {"blocks in a line", Blocks(0, 0, 2), true, 3},
        {"a line that starts later", Blocks(0, 5, 7), true, 3},
        {"a line over every slot number counts what fits", Blocks(0, 0, UINT64_MAX), true, UINT64_MAX},
        {"a line whose oldest block follows its newest: none", Blocks(0, 2, 1), true, 0},
        {"a full ring", Blocks(3, 1, 0), true, 3},
        {"a ring that has not come round", Blocks(4, 0, 1), true, 2},
        {"a newest block outside the ring", Blocks(3, 1, 3), false, 3},
        {"an oldest block outside the ring", Blocks(3, 3, 0), false, 3},
        {"a ring with every bit set", Blocks(UINT64_MAX, 1, UINT64_MAX - 1), true, UINT64_MAX - 1},
        // A header without frames never has its blocks read.
        {"no frames, whatever the fields say", WithoutFrames(Blocks(7, 9, 99)), true, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RingIndicesValid(c.header), c.valid) << c.name;
        EXPECT_EQ(BlockCount(c.header), c.count) << c.name;
    }
    // The last slot whose offset fits a signed 64-bit file position.
    EXPECT_LE(BlockOffset(kLastSlot), uint64_t(INT64_MAX));
    EXPECT_GT(BlockOffset(kLastSlot) + kBlockBytes, uint64_t(INT64_MAX));
}
