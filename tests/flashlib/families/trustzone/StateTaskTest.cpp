/*
 * Covers lifecycle changes in two layers. The first test asks TzLifecyclePath::Find for the chain
 * of steps between two states and compares it with a table. The others run the write and verify
 * state tasks against a simulated device and look at the 0x71 and 0x72 frames it received, the
 * state it ended in and the events raised. Tests put the device into a starting state, place the
 * wanted state in the image as option 112 and then run the task.
 */
#include <gtest/gtest.h>

#include <vector>

#include "api/core/ApiConstants.h"
#include "families/trustzone/LifecycleCodes.h"
#include "families/trustzone/Task_State_TZ.h"
#include "families/trustzone/TzLifecyclePath.h"
#include "flashlib/families/trustzone/TzFixture.h"
#include "image/HexBuffer.h"

namespace {

using Bytes = std::vector<u8>;
using TzLifecyclePath::Group;
using TzLifecyclePath::Step;
using TzLifecyclePath::StepKind;

TEST(LifecyclePath, ChainsOfBothGroups)
{
    // Short names keep the table readable. PC differs from P by the check made before the level
    // change, and A from T by the authentication it needs.
    constexpr StepKind T = StepKind::TRANSITION, A = StepKind::AUTHENTICATED_TRANSITION,
                       L = StepKind::RAISE_LEVEL, P = StepKind::PROTECTION_LEVEL,
                       PC = StepKind::PROTECTION_LEVEL_CHECKED;
    // The expected steps are compared only when a path is found, so rows without one leave them
    // empty.
    struct Case {
        Group group;
        u8 current;
        u8 requested;
        bool found;
        std::vector<Step> steps;
    };
    // In group LYX3 the states form a chain walked one transition at a time. In LYX5 the targets
    // are protection levels, so CM to OEM_PL1 is a transition to DPL followed by the level change,
    // and moving up from OEM_PL0 needs a raise step first. Plain DPL is not a valid target there.
    const Case cases[] = {
        {Group::LYX3, DLM_CM, DLM_LCK_BOOT, true, {{T, DLM_SSD}, {T, DLM_LCK_DBG}, {T, DLM_LCK_BOOT}}},
        {Group::LYX3, DLM_CM, DLM_DPL, true, {{T, DLM_SSD}, {T, DLM_NSECSD}, {T, DLM_DPL}}},
        {Group::LYX3, DLM_DPL, DLM_RMA_REQ, true, {{A, DLM_RMA_REQ}}},
        {Group::LYX3, DLM_SSD, DLM_CM, false, {}},
        {Group::LYX3, DLM_NSECSD, DLM_RMA_REQ, false, {}},
        {Group::LYX3, DLM_LCK_BOOT, DLM_LCK_DBG, false, {}},
        {Group::LYX3, DLM_RMA_RET, DLM_CM, false, {}},
        {Group::LYX5, DLM_CM, DLM_OEM_PL1, true, {{T, DLM_DPL}, {P, LEVEL_1}}},
        {Group::LYX5, DLM_OEM_PL0, DLM_OEM_PL1, true, {{L, LEVEL_1}, {P, LEVEL_1}}},
        {Group::LYX5, DLM_OEM_PL2, DLM_OEM_PL0, true, {{PC, LEVEL_0}}},
        {Group::LYX5, DLM_CM, DLM_DPL, false, {}},
        {Group::LYX5, DLM_OEM_PL2, DLM_DPL, false, {}},
        {Group::LYX5, DLM_SSD, DLM_NSECSD, false, {}},
    };
    for (const Case& c : cases) {
        std::vector<Step> steps;
        EXPECT_EQ(TzLifecyclePath::Find(c.group, c.current, c.requested, steps), c.found)
            << int(c.current) << " -> " << int(c.requested);
        if (c.found) {
            EXPECT_EQ(steps, c.steps) << int(c.current) << " -> " << int(c.requested);
        }
    }
}

// Adds state helpers to either variant's fixture. The base depends on the template parameter, so
// inherited members have to be reached through this-> inside the class.
template <class Fixture>
class StateTest : public Fixture {
protected:
    // An ASSERT in a helper leaves just the helper, so the test itself would run on after a
    // failure here.
    void Request(u8 state) { ASSERT_EQ(image.SetOption(112, u32{state}), 0u); }
    // Payloads of the 0x71 frames in order of arrival, each holding the state left and the state
    // entered. Level changes use 0x72 and do not appear.
    std::vector<Bytes> StateCommands() const
    {
        std::vector<Bytes> sent;
        for (const auto& f : this->FramesOf(0x71)) sent.push_back(f.payload);
        return sent;
    }
    HexBuffer image;
};
using StateA = StateTest<TzFixture>;
using StateB = StateTest<TzFixtureB>;

TEST_F(StateA, ReachedStateSendsNothing)
{
    // One code from each kind of path, since the early return must hold with and without
    // protection levels.
    for (u32 code : {40u, 44u}) {
        info.protocolCode = code;
        device.state = DLM_LCK_BOOT;
        Request(DLM_LCK_BOOT);
        EXPECT_EQ(Task_WriteState_LYXTZ(image, {112}, false, false, 0).Run(Session()), 0u);
        EXPECT_TRUE(StateCommands().empty());
    }
}

TEST_F(StateA, Lyx3ChainToLockedBootEndsTheOperation)
{
    info.protocolCode = 40;
    device.state = DLM_CM;
    Request(DLM_LCK_BOOT);
    ASSERT_EQ(Task_WriteState_LYXTZ(image, {112}, false, false, 0).Run(Session()), 0u);
    // Each frame starts from the state the previous one reached: 1 to 2, 2 to 5, 5 to 6.
    EXPECT_EQ(StateCommands(), (std::vector<Bytes>{{1, 2}, {2, 5}, {5, 6}}));
    EXPECT_EQ(device.state, DLM_LCK_BOOT);
    EXPECT_TRUE(events.IsEndOfListRequested());
}

TEST_F(StateA, PairWithoutChainIsRefusedBeforeAnyStateCommand)
{
    info.protocolCode = 40;
    device.state = DLM_SSD;
    Request(DLM_CM);
    EXPECT_EQ(Task_WriteState_LYXTZ(image, {112}, false, false, 0).Run(Session()), qvlerr::TRANSITION_NOT_ALLOWED);
    EXPECT_TRUE(StateCommands().empty());
    // The closing event has to report the same code as the return value.
    EXPECT_EQ(recorder.OfKind(EVENT_INFO_END).back().b, qvlerr::TRANSITION_NOT_ALLOWED);

    info.protocolCode = 44;  // DPL itself is no target where levels tell it apart
    device.state = DLM_CM;
    Request(DLM_DPL);
    EXPECT_EQ(Task_WriteState_LYXTZ(image, {112}, false, false, 0).Run(Session()), qvlerr::TRANSITION_NOT_ALLOWED);
}

TEST_F(StateA, FailedSecondStepLeavesTheIntermediateState)
{
    info.protocolCode = 40;
    device.state = DLM_CM;
    device.errorStatus[0x71] = 0xD0;
    // Lets the first 0x71 succeed and makes the second answer with the error status, so the chain
    // breaks in the middle.
    device.passesBeforeError[0x71] = 1;
    Request(DLM_NSECSD);
    EXPECT_EQ(Task_WriteState_LYXTZ(image, {112}, false, false, 0).Run(Session()), qvlerr::DEVICE_PARAMETER);
    // The completed first step is not undone. The refused second command still counts as received,
    // which is why two frames are expected.
    EXPECT_EQ(device.state, DLM_SSD);
    EXPECT_EQ(StateCommands(), (std::vector<Bytes>{{1, 2}, {2, 3}}));
}

// The fourth constructor argument selects the check alone. It reads the state and looks up the
// path but must send no change, and it must not end the operation list.
TEST_F(StateA, CheckOnlyReadsTheStateAndSendsNoChange)
{
    info.protocolCode = 40;
    device.state = DLM_CM;
    Request(DLM_DPL);
    EXPECT_EQ(Task_WriteState_LYXTZ(image, {112}, false, true, 0).Run(Session()), 0u);
    EXPECT_EQ(GetResult(), 0u);  // no failure left behind by the path lookup
    EXPECT_TRUE(StateCommands().empty());
    EXPECT_FALSE(FramesOf(0x2C).empty());

    device.state = DLM_DPL;
    Request(DLM_RMA_REQ);
    // A path exists from DPL to RMA_REQ, but its step needs authentication and this test provides
    // no key. The check reports that without sending a 0x30 frame.
    EXPECT_EQ(Task_WriteState_LYXTZ(image, {112}, false, true, 0).Run(Session()), qvlerr::AUTHENTICATION_REQUIRED);
    EXPECT_TRUE(FramesOf(0x30).empty());
    EXPECT_FALSE(events.IsEndOfListRequested());
}

TEST_F(StateA, LinkTimeoutComesBackAfterAFailedAuthentication)
{
    info.protocolCode = 40;
    device.state = DLM_DPL;
    Request(DLM_RMA_REQ);
    // The task raises the timeout to 120000 for the authenticated transition and has to put this
    // value back even when the transition fails.
    const u32 kept = link.timeout;
    EXPECT_NE(Task_WriteState_LYXTZ(image, {112}, false, false, 0).Run(Session()), 0u);
    EXPECT_EQ(link.timeouts.front(), 120000u);
    EXPECT_EQ(link.timeout, kept);
    EXPECT_TRUE(events.IsEndOfListRequested());
}

TEST_F(StateA, TaskWithoutTheStateTypeIsNotSupported)
{
    Request(DLM_SSD);
    // The image does hold option 112. What decides is the list of types given to the task, which
    // names only 113.
    EXPECT_EQ(Task_WriteState_LYXTZ(image, {113}, false, false, 0).Run(Session()), qvlerr::NOT_SUPPORTED);
    EXPECT_EQ(Task_VerifyState_LYXTZ(image, {113}, false).Run(Session()), qvlerr::NOT_SUPPORTED);
}

TEST_F(StateA, VerifyComparesTheWholeStateWord)
{
    info.protocolCode = 44;
    device.state = DLM_DPL;
    // Lifecycle DPL with level 1 is what the option calls OEM_PL1. The second request keeps DPL
    // and differs in the level alone, so comparing the lifecycle code would not be enough. With
    // the last argument true, an empty type list still verifies the state.
    device.protectionLevel = LEVEL_1;
    Request(DLM_OEM_PL1);
    EXPECT_EQ(Task_VerifyState_LYXTZ(image, {}, true).Run(Session()), 0u);
    Request(DLM_OEM_PL0);
    EXPECT_EQ(Task_VerifyState_LYXTZ(image, {}, true).Run(Session()), qvlerr::OPTION_MISMATCH);
}

TEST_F(StateB, RootKeyCheckStopsTheProtectionLevelChange)
{
    info.protocolCode = 80;
    device.state = DLM_DPL;
    device.protectionLevel = LEVEL_2;
    device.errorStatus[0x2F] = 0xDB;  // no OEM root public key on the device
    Request(DLM_OEM_PL0);
    EXPECT_EQ(Task_WriteState_LYXTZ_B(image, {112}, false, false, 0).Run(Session()), qvlerr::TRANSITION_NOT_ALLOWED);
    EXPECT_EQ(GetResultInternalMessage(), "OEM Root Public Key is not set.");
    // The root key query fails first, so no level change may reach the device.
    EXPECT_TRUE(FramesOf(0x72).empty());

    device.state = DLM_CM;  // the first protection level after CM is not checked
    // Drops the frames of the first run, whose 0x2F query would otherwise fail the check below.
    // The error for 0x2F stays armed, so sending it again would show up.
    device.received.clear();
    ASSERT_EQ(Task_WriteState_LYXTZ_B(image, {112}, false, false, 0).Run(Session()), 0u);
    EXPECT_TRUE(FramesOf(0x2F).empty());
    EXPECT_EQ(device.protectionLevel, LEVEL_0);
}

// With code 81 the task reports success without a single frame, not even a read of the state.
TEST_F(StateB, OtherProtocolCodesChangeNothing)
{
    info.protocolCode = 81;
    device.state = DLM_CM;
    Request(DLM_OEM_PL2);
    EXPECT_EQ(Task_WriteState_LYXTZ_B(image, {112}, false, false, 0).Run(Session()), 0u);
    EXPECT_TRUE(device.received.empty());
}

}  // namespace
