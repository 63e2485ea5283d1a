/*
 * Checks how trace block cycle counts are fetched in groups, added up and appended to a caller's
 * vector, and that a command's failing end code reaches the caller. The simulator supplies the
 * counts, and its log shows how many commands went out and with which parameters.
 */
#include <gtest/gtest.h>

#include <vector>

#include "emulib/link/LinkFixture.h"
#include "link/ProtCommon.h"
#include "debug/TrcFpga.h"

namespace {

class TraceCycles : public LinkFixture {};

// Counts come 1024 blocks per command: the last block's group decides how
// many commands go out.
TEST_F(TraceCycles, OneCommandPerThousandTwentyFourBlocks)
{
    sim.traceCycles[0] = 5;
    sim.traceCycles[1023] = 7;
    sim.traceCycles[1024] = 0x01020304;
    struct Case {
        uint32_t lastBlock;
        size_t commands;
        size_t counts;
        uint64_t sum;
    };
    // Whole groups are fetched and summed: last block 0 still gives 5 + 7 = 12, although the 7
    // belongs to block 1023. Last block 1024 needs a second group, hence 2048 counts.
    for (const Case& c : {Case{0, 1, 1024, 12}, Case{1023, 1, 1024, 12}, Case{1024, 2, 2048, 12 + 0x01020304u}}) {
        SCOPED_TRACE(c.lastBlock);
        sim.log.clear();
        uint64_t sum = 0;
        std::vector<uint32_t> counts{99};
        ASSERT_EQ(RunOperation([&] { return GetTrcFpgaAllBlockCycleIndex(c.lastBlock, &sum, &counts); }), 0u);
        EXPECT_EQ(sim.log.size(), c.commands);
        EXPECT_EQ(counts.size(), c.counts + 1) << "appended after what was there";
        EXPECT_EQ(counts[1024], 7u);
        EXPECT_EQ(sum, c.sum);
        // The first four bytes are the big-endian start block, 0x0400 for the second command, and
        // the last two ask for 1024 counts.
        EXPECT_EQ(sim.log.back().params, (std::vector<uint8_t>{0, 0, uint8_t((c.commands - 1) * 4), 0, 0x04, 0x00}));
    }
}

TEST_F(TraceCycles, AFailingEndCodeIsReturned)
{
    sim.faults[0x2877].endCode = 0x0001;
    uint32_t counts[4] = {};
    EXPECT_NE(RunOperation([&] { return PROT_GetRCYCntN(0, 16, counts); }), 0u);
    sim.faults.clear();
    sim.log.clear();
    EXPECT_EQ(RunOperation([] { return PROT_TRC_SetDummyData(); }), 0u);
    EXPECT_EQ(sim.log[0].params,
              (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x40, 0x00}));
}

}  // namespace
