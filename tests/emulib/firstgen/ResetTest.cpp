#include <cstring>

#include "emulib/exports/e2e/RunFixture.h"
#include "sim/emu/DurraTraceSim.h"
#include "sim/emu/FirstGenSim.h"

namespace {

constexpr uint16_t kSetBlocks = 0x28B0, kSystemReset = 0x2823;

uint32_t Be32(const std::vector<uint8_t>& p, size_t at)
{
    return uint32_t(p[at]) << 24 | uint32_t(p[at + 1]) << 16 | uint32_t(p[at + 2]) << 8 | p[at + 3];
}

// A connected Durra with the measuring resource, its RAM monitor watching a
// block; its trace goes into the emulator's trace memory.
class DurraResetTest : public RunSession {
protected:
    void SetUp() override
    {
        older.Become(sim, 2);
        older.InstallRamMonitor(sim);
        RunSession::SetUp();
        trace.Install(sim);
        QMX_RRMB_DATA blocks{};
        uint32_t words[64] = {};
        words[2] = 1;
        words[34] = 0x5000;
        std::memcpy(blocks.bytes, words, sizeof words);
        ASSERT_EQ(host.SetRRMB(4, &blocks), 0u);
        sim.log.clear();
    }
    emusim::FirstGenSim older;
    emusim::DurraTraceSim trace;
};

TEST_F(DurraResetTest, ASystemResetSetsTheRamMonitorBlocksAgain)
{
    ASSERT_EQ(host.SREST(), 0u);
    const std::vector<uint16_t> words = sim.Words();
    const auto reset = std::find(words.begin(), words.end(), kSystemReset);
    const auto blocks = std::find(words.begin(), words.end(), kSetBlocks);
    ASSERT_NE(blocks, words.end());
    EXPECT_LT(reset, blocks);
    const auto sent = sim.Sent(kSetBlocks);
    EXPECT_EQ(Be32(sent[0]->params, 1), 15u) << "all four blocks";
    EXPECT_EQ(Be32(sent[0]->params, 5), 4u) << "block 2 on";
    EXPECT_EQ(Be32(sent[0]->params, 21), 0x5000u);
}

TEST_F(DurraResetTest, ARefusedSystemResetRebuildsNothing)
{
    core.srestStatus = 2;
    EXPECT_EQ(host.SREST(), 0x01020006u);
    EXPECT_TRUE(sim.Sent(kSetBlocks).empty());
}

}  // namespace
