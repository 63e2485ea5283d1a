#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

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

// Only an end that fully succeeded ends a run of steps: after a failed one
// the next run's first step skips its preparations as the steps before did,
// so that no stale register cache overwrites what the steps left.
TEST_F(SingleStepTest, AFailedEndKeepsTheStepContinueFlagUntilAnEndSucceeds)
{
    ASSERT_EQ(host.SetSSST(), 0u);
    ASSERT_EQ(Step(), 0u);
    sim.faults[kEnd].status = 0x0101;
    EXPECT_NE(host.SetSSEN(), 0u);
    sim.faults.erase(kEnd);
    ASSERT_EQ(host.SetSSST(), 0u);
    sim.log.clear();
    ASSERT_EQ(Step(), 0u);
    EXPECT_EQ(RegisterTraffic(), 0u) << "the failed end left the step-continue flag";
    ASSERT_EQ(host.SetSSEN(), 0u);
    ASSERT_EQ(host.SetSSST(), 0u);
    sim.log.clear();
    ASSERT_EQ(Step(), 0u);
    EXPECT_GT(RegisterTraffic(), 0u) << "the end that succeeded cleared it";
}

// A step whose target does not stop leaves it running, inside the state as
// outside it, on the first step of a run as on a later one.
TEST_F(SingleStepTest, AStepThatDoesNotStopLeavesTheTargetRunningInsideTheState)
{
    for (const bool later : {false, true}) {
        SCOPED_TRACE(later ? "a later step" : "the first step");
        ASSERT_EQ(host.SetSSST(), 0u);
        if (later) {
            ASSERT_EQ(Step(), 0u);
        }
        core.stepEnds.push_back(std::nullopt);
        QMXDurra_STEP_DATA record{};
        ASSERT_EQ(host.STEP(&record), 0u);
        EXPECT_EQ(record.running, 1u);
        sim.log.clear();
        EXPECT_EQ(Step(), 0x02000000u) << "the target runs";
        EXPECT_TRUE(sim.log.empty());
        ASSERT_EQ(host.STOP(), 0u);
        ASSERT_EQ(host.SetSSEN(), 0u);
    }
}

// The session start and the debug clear end the state without the end
// command, and a run of steps that a failed end left with it.
TEST_F(SingleStepTest, NoStateSurvivesASessionStartOrADebugClear)
{
    const std::pair<const char*, std::function<void()>> clears[] = {
        {"session start", [this] { Open(); }},
        {"debug clear", [this] { ASSERT_EQ(host.CLR(), 0u); }},
    };
    for (const auto& [name, clear] : clears) {
        SCOPED_TRACE(name);
        ASSERT_EQ(host.SetSSST(), 0u);
        clear();
        sim.log.clear();
        ASSERT_EQ(host.GO(1, 0), 0u);
        EXPECT_EQ(Count(kEnd), 0u) << "no state to end";
        ASSERT_EQ(host.STOP(), 0u);

        ASSERT_EQ(host.SetSSST(), 0u);
        ASSERT_EQ(Step(), 0u);
        sim.faults[kEnd].status = 0x0101;
        EXPECT_NE(host.SetSSEN(), 0u);
        sim.faults.erase(kEnd);
        clear();
        ASSERT_EQ(host.SetSSST(), 0u);
        sim.log.clear();
        ASSERT_EQ(Step(), 0u);
        EXPECT_GT(RegisterTraffic(), 0u) << "the first step of a new run prepares it";
        ASSERT_EQ(host.SetSSEN(), 0u);
    }
}

}  // namespace
