#include <gtest/gtest.h>

#include "debug/EvCheck.h"

// The first version's event checks: the fixed bounds of event layout 1, the
// extended condition word and the trigger selection under coverage.
namespace {

using namespace ev;

constexpr uint32_t kArg = 0x01000000;

Resources Unit(bool layout)
{
    Resources r;  // eight execution events, four operand events from 16, two counters
    r.eventLayout = layout;
    return r;
}

TEST(FirstGenEventCheck, LayoutOneBoundsTraceMasksByTheUnitsFixedCounts)
{
    struct Case {
        bool layout;
        uint32_t selector, exec1, opc1;
        uint32_t want;
    } cases[] = {
        {true, kCombTrace, 0x0F, 0, 0},
        {true, kCombTrace, 0x10, 0, kArg},  // the MCU has eight, the layout four
        {false, kCombTrace, 0x10, 0, 0},
        {true, kCombTrace, 0, 0x06, 0},
        {true, kCombTrace, 0, 0x01, kArg},  // event 16 is not there
        {true, kCombTrace, 0, 0x08, kArg},
        {false, kCombTrace, 0, 0x09, 0},
        // The same-number rule reaches the sequential trace under layout 1.
        {true, kCombTraceSeq, 0x02, 0x02, kErrSameNumber},
        {true, kCombTrace, 0x02, 0x02, 0},
    };
    for (const Case& c : cases) {
        EventTables state;
        QMXORV_COMB_TRC t{};
        t.dwExecEv1 = c.exec1;
        t.dwOpcEv1 = c.opc1;
        EXPECT_EQ(ChkEvTraceData(Unit(c.layout), state, c.selector, t), c.want)
            << c.layout << " " << c.selector << " " << c.exec1 << " " << c.opc1;
    }
}

TEST(FirstGenEventCheck, LayoutOneBoundsPerformanceMasks)
{
    struct Case {
        bool layout;
        uint32_t exec2, opc2;
        uint32_t want;
    } cases[] = {
        {true, 0x08, 0x04, 0},
        {true, 0x20, 0, kArg},
        {false, 0x20, 0, 0},
        {true, 0, 0x01, kArg},
        {false, 0, 0x01, 0},
    };
    for (const Case& c : cases) {
        EventTables state;
        state.user = 1;
        QMXORV_COMB_PERFTIME q{};
        q.dwExecEv2[1] = c.exec2;
        q.dwOpcEv2[1] = c.opc2;
        EXPECT_EQ(ChkEvPerfData(Unit(c.layout), state, 1, q), c.want) << c.layout << " " << c.exec2 << " " << c.opc2;
    }
}

TEST(FirstGenEventCheck, ExtendedConditionRefusedOnlyWithBothLowBits)
{
    EXPECT_FALSE(OpcExtRefused(0));
    EXPECT_FALSE(OpcExtRefused(1));
    EXPECT_FALSE(OpcExtRefused(2));
    EXPECT_TRUE(OpcExtRefused(3));
    EXPECT_TRUE(OpcExtRefused(0xF));
}

TEST(FirstGenEventCheck, CoverageKeepsAllThreeTriggerSelectionBits)
{
    struct Case {
        uint32_t extTrace;
        uint8_t flags;
        uint32_t selector;
        uint32_t want;
    } cases[] = {
        {1, kTrgSel, 7, 0},
        {1, kTrgSel, 3, kErrTrgSelCoverage},
        {1, kTrgSel, 0, kErrTrgSelCoverage},
        {1, kTrgOut1, 0, 0},  // the selection is not being set
        {0, kTrgSel, 3, 0},
        {2, kTrgSel, 3, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChkTriggerSelection(c.extTrace, c.flags, c.selector), c.want)
            << c.extTrace << " " << int(c.flags) << " " << c.selector;
    }
}

}  // namespace
