#include <algorithm>

#include "emulib/exports/e2e/RunFixture.h"

namespace {

constexpr uint16_t kStart = 0x283B, kEnd = 0x283C, kStep = 0x2835, kGo = 0x2830;
constexpr uint16_t kWriteRegs = 0x2840, kReadRegs = 0x2841, kWriteAcc = 0x2844, kReadAcc = 0x2845;

// The emulator's single-step start and end commands: the word alone, no data.
class SingleStepTest : public RunSession {
protected:
    void SetUp() override
    {
        for (uint16_t word : {kStart, kEnd}) {
            sim.commands[word] = emusim::EmuSim::Command{[](const std::vector<uint8_t>&) -> size_t { return 0; },
                                                         [](const std::vector<uint8_t>&) { return emusim::Reply{}; }};
        }
        RunSession::SetUp();
    }
    size_t RegisterTraffic() const
    {
        return Count(kWriteRegs) + Count(kReadRegs) + Count(0x284B) + Count(0x284C) + Count(kWriteAcc) +
               Count(kReadAcc);
    }
    uint32_t Step()
    {
        QMXDurra_STEP_DATA record{};
        return host.STEP(&record);
    }
};

TEST_F(SingleStepTest, OnlyTheFirstStepOfARunPreparesAndTheEndReadsTheRegistersOnce)
{
    ASSERT_EQ(host.SetSSST(), 0u);
    EXPECT_EQ(sim.Words(), (std::vector<uint16_t>{kStart}));
    sim.log.clear();
    ASSERT_EQ(Step(), 0u);
    const size_t firstStep = RegisterTraffic();
    EXPECT_GT(firstStep, 0u) << "the first step writes the registers";
    sim.log.clear();
    ASSERT_EQ(Step(), 0u);
    ASSERT_EQ(Step(), 0u);
    EXPECT_EQ(RegisterTraffic(), 0u) << "later steps neither write nor read registers";
    EXPECT_EQ(Count(kStep), 2u);
    sim.log.clear();
    ASSERT_EQ(host.SetSSEN(), 0u);
    EXPECT_EQ(sim.Words().front(), kEnd);
    EXPECT_EQ(Count(kReadRegs), 1u) << "all general registers, read once";
    sim.log.clear();
    EXPECT_EQ(host.SetSSEN(), 0u) << "the state is off";
    EXPECT_TRUE(sim.log.empty());
}

// A go to an address with step is one more step of the run: it keeps the
// state and skips the register work, and so do the steps after it.
TEST_F(SingleStepTest, AGoToAnAddressWithStepInsideTheStateIsOneMoreStep)
{
    ASSERT_EQ(host.SetSSST(), 0u);
    ASSERT_EQ(SetPc(kRam), 0u);
    QMXDurra_STEP_DATA record{};
    sim.log.clear();
    ASSERT_EQ(host.GPBA(1, 0, kRam + 0x10, &record), 0u);
    EXPECT_EQ(Count(kEnd), 0u) << "the state stays on";
    EXPECT_GT(RegisterTraffic(), 0u) << "the first of the run writes the registers";
    sim.log.clear();
    ASSERT_EQ(host.GPBA(1, 0, kRam + 0x20, &record), 0u);
    ASSERT_EQ(Step(), 0u);
    EXPECT_EQ(RegisterTraffic(), 0u) << "the step-continue flag was set by the first";
    sim.log.clear();
    ASSERT_EQ(host.SetSSEN(), 0u);
    EXPECT_EQ(Count(kReadRegs), 1u);
}

TEST_F(SingleStepTest, TheStartTogglesAndARunEndsTheStateFirst)
{
    ASSERT_EQ(host.SetSSST(), 0u);
    sim.log.clear();
    ASSERT_EQ(host.SetSSST(), 0u);
    EXPECT_EQ(sim.Words().front(), kEnd) << "a second start ends the state";
    ASSERT_EQ(host.SetSSST(), 0u);
    sim.log.clear();
    ASSERT_EQ(host.GO(1, 0), 0u);
    const std::vector<uint16_t> words = sim.Words();
    const auto end = std::find(words.begin(), words.end(), kEnd);
    const auto go = std::find(words.begin(), words.end(), kGo);
    ASSERT_NE(end, words.end());
    EXPECT_LT(end, go) << "the state ends before the run starts";
    ASSERT_EQ(host.STOP(), 0u);
    EXPECT_EQ(host.SetSSST(), 0u);
    EXPECT_EQ(sim.Words().back(), kStart) << "the run left the state off";
}

TEST_F(SingleStepTest, BothResetsEndTheStateBeforeTheyReset)
{
    for (auto reset : {host.REST, host.SREST}) {
        ASSERT_EQ(host.SetSSST(), 0u);
        sim.log.clear();
        ASSERT_EQ(reset(), 0u);
        const std::vector<uint16_t> words = sim.Words();
        const auto end = std::find(words.begin(), words.end(), kEnd);
        const auto reset0 = std::find_if(words.begin(), words.end(), [](uint16_t w) { return w == 0x2820 || w == 0x2823; });
        ASSERT_NE(end, words.end());
        EXPECT_LT(end, reset0);
        sim.log.clear();
        ASSERT_EQ(host.SetSSEN(), 0u);
        EXPECT_TRUE(sim.log.empty()) << "the state is off after the reset";
    }
}

TEST_F(SingleStepTest, AFailedEndStillPreparesTheNextRunsFirstStep)
{
    ASSERT_EQ(host.SetSSST(), 0u);
    ASSERT_EQ(Step(), 0u);
    sim.faults[kEnd].status = 0x0101;
    EXPECT_NE(host.SetSSEN(), 0u);
    sim.faults.erase(kEnd);
    ASSERT_EQ(host.SetSSST(), 0u);
    sim.log.clear();
    ASSERT_EQ(Step(), 0u);
    EXPECT_GT(RegisterTraffic(), 0u) << "no step-continue flag survives the failed end";
}

}  // namespace
