/*
 * Checks how lifecycle states and protection levels are numbered for callers and coded on the
 * wire. Two table tests call the LifecycleCode translations directly; the others run BootLYXTZ or
 * BootLYXTZ_B over the fixture's link against a simulated device. Those tests preset device fields
 * or an error status, make the call, and compare its result with the frames captured per command
 * byte. State is read with 0x2C and changed with 0x71, the level is read with 0x73 and changed
 * with 0x72, and 0x30 asks for a challenge.
 */
#include <gtest/gtest.h>

#include <vector>

#include "families/trustzone/BootLYXTZ.h"
#include "families/trustzone/BootLYXTZ_B.h"
#include "families/trustzone/LifecycleCodes.h"
#include "flashlib/families/trustzone/TzFixture.h"

namespace {

using Bytes = std::vector<u8>;

TEST(LifecycleCodes, VariantBTranslationBothWays)
{
    // number, device code
    const std::vector<std::pair<u8, u8>> states = {{0, 0x00}, {1, 0x7F}, {2, 0x02}, {3, 0x03}, {4, 0x32},
                                                   {6, 0x05}, {7, 0x28}, {8, 0x17}, {9, 0x23}};
    for (auto [number, code] : states) {
        EXPECT_EQ(LifecycleCode::StateToDeviceB(number), code) << int(number);
        EXPECT_EQ(LifecycleCode::StateFromDeviceB(code), number) << int(number);
    }
    // LCK_DBG has no code of its own: its byte reads back as LCK_BOOT.
    EXPECT_EQ(LifecycleCode::StateToDeviceB(5), 0x05);
    EXPECT_EQ(LifecycleCode::StateFromDeviceB(0x05), 6);
    // Levels have their own code table: 0x05 is level 3 here but state 6 above, so the state and
    // level functions are not interchangeable.
    const std::vector<std::pair<u8, u8>> levels = {{2, 0xA5}, {3, 0x05}, {4, 0x00}, {7, 0x07}};
    for (auto [number, code] : levels) {
        EXPECT_EQ(LifecycleCode::LevelToDeviceB(number), code);
        EXPECT_EQ(LifecycleCode::LevelFromDeviceB(code), number);
    }
}

TEST(LifecycleCodes, DplResolvedByProtectionLevel)
{
    // Columns are state, level, resolved state. State 4 with level 2, 3 or 4 becomes 16 + level,
    // so {4, 2} gives 18; levels 1 and 5 leave it at 4, and states 2 and 7 ignore the level.
    const std::vector<std::tuple<u8, u8, u8>> table = {{4, 2, 18}, {4, 3, 19}, {4, 4, 20}, {4, 1, 4},
                                                        {4, 5, 4},  {2, 2, 2},  {7, 4, 7}};
    for (auto [state, level, resolved] : table) EXPECT_EQ(LifecycleCode::ResolveDPL(state, level), resolved);
}

using LifecycleATest = TzFixture;
using LifecycleBTest = TzFixtureB;

TEST_F(LifecycleATest, StateReadWithAndWithoutTheLevel)
{
    device.state = 4;
    device.protectionLevel = 3;
    u8 state = 0;
    ASSERT_EQ(BootLYXTZ::GetDLMState(&link, &state, true), 0u);
    EXPECT_EQ(state, 19);
    ASSERT_EQ(BootLYXTZ::GetDLMState(&link, &state, false), 0u);
    EXPECT_EQ(state, 4);
    // A failed level read leaves the state as read.
    device.errorStatus[0x73] = 0xC0;
    // Cleared so that the 4 expected below must come from the failing call itself and not from the
    // read before it.
    state = 0;
    EXPECT_EQ(BootLYXTZ::GetDLMState(&link, &state, true), qvlerr::DEVICE_UNKNOWN_COMMAND);
    EXPECT_EQ(state, 4);
}

TEST_F(LifecycleBTest, DeviceCodesOnTheWire)
{
    device.state = 4;
    device.protectionLevel = 2;
    u8 state = 0;
    ASSERT_EQ(BootLYXTZ_B::GetDLMState(&link, &state, true), 0u);
    EXPECT_EQ(state, 18);
    ASSERT_EQ(BootLYXTZ_B::GetDLMState(&link, &state, false), 0u);
    EXPECT_EQ(state, 4);

    // A transition frame holds the current state and then the target, both as device codes. The
    // current one is read from the device first: 1 goes out as 0x7F, 7 as 0x28.
    device.state = 1;
    ASSERT_EQ(BootLYXTZ_B::SetDLMState(&link, 7), 0u);
    EXPECT_EQ(FramesOf(0x71).back().payload, (Bytes{0x7F, 0x28}));
    EXPECT_EQ(device.state, 7);

    device.protectionLevel = 4;
    ASSERT_EQ(BootLYXTZ_B::SetProtectionLevel(&link, 3), 0u);
    EXPECT_EQ(FramesOf(0x72).back().payload, (Bytes{0x00, 0x05}));
    EXPECT_EQ(device.protectionLevel, 3);

    device.state = 6;
    ASSERT_EQ(BootLYXTZ_B::GetDLMState(&link, &state, false), 0u);
    EXPECT_EQ(state, 6);
}

TEST_F(LifecycleBTest, LckDbgIsNeverSentToVariantB)
{
    device.state = 2;
    u8 challenge[16];
    // An unchanged frame count shows that the argument is refused before anything is sent,
    // including the read of the current state.
    const size_t before = link.frames.size();
    EXPECT_EQ(BootLYXTZ_B::SetDLMState(&link, 5), qvlerr::INVALID_ARGUMENT);
    EXPECT_EQ(BootLYXTZ_B::Initialize(&link, 5), qvlerr::INVALID_ARGUMENT);
    EXPECT_EQ(BootLYXTZ_B::Auth_Challenge(&link, 2, 5, 0, challenge, true), qvlerr::INVALID_ARGUMENT);
    EXPECT_EQ(link.frames.size(), before);
    EXPECT_EQ(device.state, 2);
}

TEST_F(LifecycleBTest, FailedReadSendsNoTransition)
{
    device.errorStatus[0x2C] = 0xC0;
    EXPECT_EQ(BootLYXTZ_B::SetDLMState(&link, 7), qvlerr::DEVICE_UNKNOWN_COMMAND);
    EXPECT_TRUE(FramesOf(0x71).empty());
    device.errorStatus[0x73] = 0xC0;
    EXPECT_EQ(BootLYXTZ_B::SetProtectionLevel(&link, 3), qvlerr::DEVICE_UNKNOWN_COMMAND);
    EXPECT_TRUE(FramesOf(0x72).empty());
}

TEST_F(LifecycleBTest, ChallengeTranslatesStatesOrLevels)
{
    u8 challenge[16];
    device.keys[62] = Bytes(16, 1);
    device.keys[57] = Bytes(16, 1);
    device.authenticationLevel = 4;
    // The last argument picks the code table. With false, 4 and 2 are levels and go out as 0x00
    // and 0xA5; with true, 1 and 7 below are states and go out as 0x7F and 0x28.
    ASSERT_EQ(BootLYXTZ_B::Auth_Challenge(&link, 4, 2, 0, challenge, false), 0u);
    EXPECT_EQ(FramesOf(0x30).back().payload, (Bytes{0x00, 0xA5, 0x00}));
    device.state = 1;
    ASSERT_EQ(BootLYXTZ_B::Auth_Challenge(&link, 1, 7, 0, challenge, true), 0u);
    EXPECT_EQ(FramesOf(0x30).back().payload, (Bytes{0x7F, 0x28, 0x00}));
}

}  // namespace
