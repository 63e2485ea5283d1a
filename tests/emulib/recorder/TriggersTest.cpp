/*
 * Checks how triggers are linked to actions: the code that refuses a link, and what setting,
 * reading and clearing an event leave in the trigger and action tables. A trigger has to be
 * enabled with a type before an event can use it. Tables, events and facility state outlive a
 * single test, so the fixture resets them before each one.
 */
#include <gtest/gtest.h>

#include "recorder/Configuration.h"
#include "recorder/Triggers.h"

using namespace recorder;

namespace {

class Triggers : public ::testing::Test {
protected:
    void SetUp() override
    {
        KtwQyn_ClearTriggerTables();
        ResetEvents();
        Facility() = FacilityState{};
    }
};

}  // namespace

TEST_F(Triggers, LinkChecksInTheirOrder)
{
    KtwQyn_EnableTrigger(3, kLevelType);
    KtwQyn_EnableTrigger(11, kPulseType);
    KtwQyn_EnableTrigger(kTrigger12, kPulseType);
    struct Case {
        uint64_t mask;
        uint32_t type;
        uint32_t action;
        uint32_t code;
    };
    // Some rows break two rules and so pin the order: triggers 1, 2 and 10 are not enabled, yet
    // 0x6 reports two causes and 0x400 the break limit, both ahead of the missing condition.
    const Case cases[] = {
        {0x6, kEitherType, kBreakAction, 0x40508},   // two causes
        {0x0, kEitherType, kBreakAction, 0x40507},   // none
        {0x1000, kEitherType, kBreakAction, 0x40505},  // trigger 12 feeds no action
        {0x2000, kEitherType, kBreakAction, 0x40505},  // nor does trigger 13
        {0x400, kEitherType, kBreakAction, 0x40535},   // trigger 10 cannot break
        {0x4, kEitherType, kBreakAction, 0x40506},     // trigger 2 has no condition
        {0x8, kEitherType, kBreakAction, 0},           // level trigger, either-type action
        {0x800, kEitherType, kBreakAction, 0},         // pulse trigger, either-type action
        {0x8, kPulseType, 0, 0x4050D},                  // level trigger, pulse action
        {0x800, kLevelType, 6, 0x4050E},                // pulse trigger, level action
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KtwQyn_CheckTrigger(0, c.mask, c.type, c.action), c.code) << std::hex << c.mask;
    }
}

TEST_F(Triggers, SettingTheBreakEventAgainKeepsTheOldLinkUntilItIsCleared)
{
    KtwQyn_EnableTrigger(2, kLevelType);
    KtwQyn_EnableTrigger(3, kLevelType);
    ASSERT_EQ(SetEventWorker(kBreakAction, 0x4), 0u);
    // With 1 as its first argument the check reports a trigger that is already linked; it returns
    // 0 once the link is cleared.
    EXPECT_EQ(KtwQyn_CheckTrigger(1, 0x4, 0, 0), 0x4050Au);
    // A refused link changes nothing.
    EXPECT_EQ(SetEventWorker(kBreakAction, 0x400), 0x40535u);
    EXPECT_EQ(KtwQyn_GetTrigger(2).users, 0x400u);

    ASSERT_EQ(SetEventWorker(kBreakAction, 0x8), 0u);
    // Trigger 2 keeps the break event's bit although the action's mask now names trigger 3 alone,
    // so both stay in use.
    EXPECT_EQ(KtwQyn_GetTrigger(2).users, 0x400u);
    EXPECT_EQ(KtwQyn_GetTrigger(3).users, 0x400u);
    uint64_t mask = 0;
    EXPECT_EQ(GetEventWorker(kBreakAction, &mask), 0u);
    EXPECT_EQ(mask, 0x8u);
    EXPECT_EQ(KtwQyn_GetAction(kBreakAction).type, kEitherType);

    // This has to free both triggers; going by the stored mask 0x8 alone would leave trigger 2 in
    // use.
    ASSERT_EQ(ClearEventWorker(kBreakAction), 0u);
    EXPECT_EQ(KtwQyn_CheckTrigger(1, 0x4, 0, 0), 0u);
    EXPECT_EQ(KtwQyn_CheckTrigger(1, 0x8, 0, 0), 0u);
    EXPECT_EQ(KtwQyn_GetAction(kBreakAction).set, 0u);
    EXPECT_EQ(GetEventWorker(kBreakAction, &mask), 0x4050Fu);
    EXPECT_EQ(ClearEventWorker(kBreakAction), 0x4050Fu);
}

TEST_F(Triggers, TheTraceStopEventNeedsItsFunction)
{
    // Enabled up front, so the refusal below comes from the missing function and not from the
    // trigger.
    KtwQyn_EnableTrigger(2, kLevelType);
    uint64_t mask = 0;
    EXPECT_EQ(GetEventWorker(kTraceStopAction, &mask), 0x40513u);
    EXPECT_EQ(SetEventWorker(kTraceStopAction, 0x4), 0x40510u);
    Facility().configuration.functions = fn::kTraceStop;
    EXPECT_EQ(SetEventWorker(kTraceStopAction, 0x4), 0u);
    EXPECT_EQ(KtwQyn_GetTrigger(2).users, 0x800u);
    EXPECT_TRUE(TraceStopEventSet());
}
