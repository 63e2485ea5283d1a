#include <gtest/gtest.h>

#include "base/Shims.h"
#include "emulib/control/McuCtlFixture.h"
#include "mcu/RegCache.h"
#include "mcu/RunState.h"
#include "control/RunCtl.h"

namespace {

// Every wait moves time on by a second, whatever was asked for, so the
// outcome depends on the clock readings alone.
class SecondsClock : public qmx::ShimClock {
public:
    uint64_t NowMs() override { return now; }
    void SleepMs(uint32_t) override { now += 1000; }
    uint64_t now = 0;
};

class StepOverWaitTest : public McuCtlFixture {
protected:
    void SetUp() override
    {
        McuCtlFixture::SetUp();
        qmx::SetShimClock(&clock);
    }
    void TearDown() override { qmx::SetShimClock(nullptr); }
    SecondsClock clock;
};

// A step over a call waits, on the library's clock, while the time since its
// first reading is at most three seconds; a callee still running after that
// leaves the target running for the host to poll and stop.
TEST_F(StepOverWaitTest, WaitForTheCalleeEndsAfterThreeSeconds)
{
    struct Case {
        const char* name;
        uint64_t start;
        uint32_t returnsAtPoll;  // polls at 0, 1, 2, 3, 4 ... seconds
        uint32_t running;
    };
    const Case cases[] = {
        {"returns at the last poll, three seconds on", 0, 4, 0},
        {"returns a second too late", 0, 5, 1},
        {"the millisecond counter wraps during the wait", 0xFFFFF830, 4, 0},
        {"too late across the wrap", 0xFFFFF830, 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InitQmxCmdMcuData_Prog();
        core.running = false;
        core.runStops = {{c.returnsAtPoll, kRam + 4, 2}};
        sim.target = {{kRam, 0x05}, {kRam + 1, 0x00}, {kRam + 2, 0x01}, {kRam + 3, 0x00}};
        GetReg2Data_ORV().reg[23] = {1, kRam};
        clock.now = c.start;
        sim.log.clear();
        QMXDurra_STEP_DATA step{};
        ASSERT_EQ(DO_STEP(&step, 1), 0u);
        EXPECT_EQ(step.running, c.running);
        EXPECT_EQ(GetMcuRunState(), c.running);
        EXPECT_EQ(Count(0x2832), c.running == 1 ? 4u : c.returnsAtPoll) << "no poll after three seconds";
        if (c.running == 0) {
            EXPECT_EQ(step.pc, kRam + 4);
        }
    }
}

TEST_F(StepOverWaitTest, FailedPollEndsTheWaitWithItsFailure)
{
    core.runStops = {{3, kRam + 4, 2}};
    sim.target = {{kRam, 0x05}};
    GetReg2Data_ORV().reg[23] = {1, kRam};
    sim.faults[0x2832].echo = 0x1234;
    QMXDurra_STEP_DATA step{};
    EXPECT_EQ(DO_STEP(&step, 1), 0x7F000002u) << "not taken for a stopped target";
    EXPECT_EQ(Count(0x2832), 1u);
}

}  // namespace
