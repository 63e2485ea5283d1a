#include <gtest/gtest.h>

#include "debug/PerfCnt.h"

// The first version's class-2 performance counters: counter 0 counts cycles
// only (item 1), the control word has the fixed item code 0xA1 with the
// clear-before-run and run-enable bits, and no events can be counted.
namespace {

QMXORV_PPCCTRL_DATA Ctrl(uint32_t item0, uint32_t run0, uint32_t clear1 = 0, uint32_t run1 = 0)
{
    QMXORV_PPCCTRL_DATA c{};
    c.item[0] = item0;
    c.runEnable[0] = run0;
    c.clearBeforeRun[1] = clear1;
    c.runEnable[1] = run1;
    return c;
}

TEST(FirstGenPerfClass2, ControlChecks)
{
    const struct {
        QMXORV_PPCCTRL_DATA ctrl, kept;
        uint32_t running;
        uint32_t want;
    } cases[] = {
        {Ctrl(1, 1), Ctrl(1, 0), 0, 0},
        {Ctrl(2, 0), Ctrl(1, 0), 0, ppc::kErrClass2},
        {Ctrl(0, 0), Ctrl(1, 0), 0, ppc::kErrClass2},
        {Ctrl(1, 1), Ctrl(1, 1), 1, ppc::kErrCounting},
        {Ctrl(1, 1), Ctrl(1, 1), 0, 0},
        {Ctrl(1, 0), Ctrl(1, 1), 1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ppc::ChkCls2Ctrl(c.ctrl, c.kept, c.running), c.want)
            << c.ctrl.item[0] << " " << c.ctrl.runEnable[0] << " " << c.running;
    }
}

TEST(FirstGenPerfClass2, ControlValue)
{
    QMXORV_PPCCTRL_DATA c = Ctrl(1, 1, 1, 0);
    c.clearBeforeRun[0] = 3;  // only its low bit counts
    c.option[0] = 1;          // class 2 has no option bit
    c.mode = 1;
    EXPECT_EQ(ppc::Cls2ControlValue(c, 0), 0x00A10011u);
    EXPECT_EQ(ppc::Cls2ControlValue(c, 1), 0x00A10010u);
    EXPECT_EQ(ppc::Cls2ControlValue(Ctrl(1, 0), 0), 0x00A10000u);
}

TEST(FirstGenPerfClass2, EventSelectionNeedsEventCountingCounters)
{
    const struct {
        uint32_t events, counters;
        bool class2;
        uint32_t want;
    } cases[] = {
        {0x00010001, 2, true, ppc::kErrClass2},
        {0x00000001, 0, false, ppc::kErrClass2},
        {0, 2, true, 0},
        {0, 0, false, 0},
        {0x00010001, 2, false, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ppc::ChkEventSelection(c.events, c.counters, c.class2), c.want)
            << c.events << " " << c.counters << " " << c.class2;
    }
}

}  // namespace
