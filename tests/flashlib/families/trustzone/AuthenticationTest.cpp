/*
 * Runs the challenge-response exchange that moves a simulated device to another state or
 * authentication level, and checks both ends of it. The fixture gives the device its keys and a
 * fixed challenge, while the host side starts from whatever SetKey stores or the query callback
 * returns. After each transition the tests compare the responses and frames the device received
 * with the queries and warnings the recorder kept. The openssl tool computes the expected CMACs,
 * so the library's result is checked against a second implementation.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "api/core/ApiConstants.h"
#include "families/trustzone/HmacFamilyConstant.h"
#include "families/trustzone/UtilityLYX.h"
#include "families/trustzone/UtilityLYX_B.h"
#include "families/trustzone/UtilityORVPZ.h"
#include "flashlib/families/trustzone/TzFixture.h"
#include "flashlib/image/ToolRunner.h"

namespace {

using Bytes = std::vector<u8>;

const Bytes KEY = FromHex("000102030405060708090a0b0c0d0e0f");
const Bytes OTHER = Bytes(16, 0xEE);

class AuthenticationTest : public TzFixture {
protected:
    // Only the device knows its keys at this point. A test that calls no SetKey therefore makes
    // the host ask for one through the query callback.
    AuthenticationTest()
    {
        info.protocolCode = 44;
        device.state = 2;
        device.keys[57] = KEY;
        device.keys[62] = KEY;
        device.challenge = FromHex("6bc1bee22e409f96e93d7e117393172a");
    }
    std::vector<CallbackRecorder::Query> KeyQueries() const { return recorder.queries; }
    size_t Warnings() const { return recorder.OfKind(EVENT_INFO_WARNING).size(); }
};

TEST_F(AuthenticationTest, StoredKeyAnswersTheChallengeWithItsCmac)
{
    SetKey(57, KEY);
    ASSERT_EQ(UtilityLYX::TransitStateWithAuthentication(Session(), 7, 0), 0u);
    EXPECT_EQ(device.state, 7);
    TempFile challenge(device.challenge);
    const Bytes cmac = FromHex(RunTool("openssl mac -cipher AES-128-CBC -macopt hexkey:" + ToHex(KEY) + " -in " +
                                       challenge.path + " CMAC"));
    // The CMAC is 16 bytes long but the response block has 32, so the second half is filled with
    // 0xFF.
    Bytes block = cmac;
    block.resize(32, 0xFF);
    ASSERT_EQ(device.responses.size(), 1u);
    EXPECT_EQ(device.responses[0], block);
    // The request names the current state 2, then the target 7.
    EXPECT_EQ(FramesOf(0x30)[0].payload, (Bytes{2, 7, 0}));
    EXPECT_TRUE(KeyQueries().empty());
}

TEST_F(AuthenticationTest, KeyOfTheWrongLengthIsAskedForWithTheRightOne)
{
    // The lengths sit one below and one above the 16 bytes required, so both a short and a long
    // key must lead to a query.
    for (size_t length : {15u, 17u}) {
        // The previous pass left the device in state 7, where the same call would only read the
        // state and ask for nothing.
        device.state = 2;
        recorder.queries.clear();
        SetKey(57, Bytes(length, 0x01));
        recorder.queryAnswer = KEY;
        ASSERT_EQ(UtilityLYX::TransitStateWithAuthentication(Session(), 7, 0), 0u);
        ASSERT_EQ(KeyQueries().size(), 1u);
        EXPECT_EQ(KeyQueries()[0].kind, EVENT_QUERY_ID);
        EXPECT_EQ(KeyQueries()[0].a, 57u);
        EXPECT_EQ(KeyQueries()[0].length, 16u);
        EXPECT_EQ(*info.GetConnectData(57), KEY);  // the key that passed replaces the buffer
    }
}

TEST_F(AuthenticationTest, WrongStoredKeyWarnsAndTheCallerSuppliesTheNext)
{
    // The device rejects the response made from this key. That gives one warning and one query,
    // and the second response, made from the callback's key, passes.
    SetKey(57, OTHER);
    recorder.queryAnswer = KEY;
    ASSERT_EQ(UtilityLYX::TransitStateWithAuthentication(Session(), 7, 0), 0u);
    EXPECT_EQ(device.failedResponses, 1u);
    EXPECT_EQ(Warnings(), 1u);
    EXPECT_EQ(recorder.OfKind(EVENT_INFO_WARNING)[0].b, EVENT_WARNING_ID_REJECTED);
    EXPECT_EQ(KeyQueries().size(), 1u);
    EXPECT_EQ(*info.GetConnectData(57), KEY);
}

TEST_F(AuthenticationTest, TenWrongAnswersEndTheExchange)
{
    // No key is stored, so all the attempts use the callback's wrong answer. The exchange gives up
    // after the tenth, stores nothing and leaves the device in state 2.
    recorder.queryAnswer = OTHER;
    EXPECT_EQ(UtilityLYX::TransitStateWithAuthentication(Session(), 7, 0), qvlerr::DEVICE_AUTHENTICATION);
    EXPECT_EQ(device.failedResponses, 10u);
    EXPECT_EQ(Warnings(), 10u);
    EXPECT_TRUE(info.GetConnectData(57)->empty());
    EXPECT_EQ(device.state, 2);
}

TEST_F(AuthenticationTest, WithoutQueryCallbackAWrongKeyIsTriedOnce)
{
    // Only the information callback remains, so nobody can supply another key. One attempt is made
    // and the rejected key stays in its buffer.
    events.SetCallback(nullptr, &CallbackRecorder::OnInformation, nullptr);
    SetKey(57, OTHER);
    EXPECT_EQ(UtilityLYX::TransitStateWithAuthentication(Session(), 7, 0), qvlerr::DEVICE_AUTHENTICATION);
    EXPECT_EQ(device.failedResponses, 1u);
    EXPECT_EQ(*info.GetConnectData(57), OTHER);
}

TEST_F(AuthenticationTest, CanceledQueryStopsBeforeAnyResponse)
{
    // A nonzero reply cancels the query. With no stored key the query comes before any response
    // could be built.
    recorder.queryReply = 1;
    EXPECT_EQ(UtilityLYX::TransitStateWithAuthentication(Session(), 7, 0), qvlerr::CANCELED);
    EXPECT_TRUE(device.responses.empty());
}

TEST_F(AuthenticationTest, CallerAnswersTheChallengeItselfWhenAsked)
{
    // With this setting the callback receives the challenge and returns the finished 16-byte
    // response instead of a key. The exchange succeeds although the stored key is wrong, and that
    // key is left as it was.
    settings.config[CONFIG_CHALLENGE_RESPONSE] = 1;
    SetKey(57, OTHER);  // not used on this path
    TempFile challenge(device.challenge);
    recorder.queryAnswer = FromHex(RunTool("openssl mac -cipher AES-128-CBC -macopt hexkey:" + ToHex(KEY) +
                                           " -in " + challenge.path + " CMAC"));
    ASSERT_EQ(UtilityLYX::TransitStateWithAuthentication(Session(), 7, 0), 0u);
    ASSERT_EQ(KeyQueries().size(), 1u);
    EXPECT_EQ(KeyQueries()[0].kind, EVENT_QUERY_CHALLENGE_RESPONSE);
    EXPECT_EQ(KeyQueries()[0].data, device.challenge);
    EXPECT_EQ(KeyQueries()[0].length, 16u);
    EXPECT_EQ(*info.GetConnectData(57), OTHER);
}

TEST_F(AuthenticationTest, TransitionToTheCurrentStateOnlyReadsTheState)
{
    device.state = 7;
    ASSERT_EQ(UtilityLYX::TransitStateWithAuthentication(Session(), 7, 0), 0u);
    ASSERT_EQ(device.received.size(), 1u);
    // A single frame reaches the device, the state query 0x2C, so no challenge is requested.
    EXPECT_EQ(device.received[0].command, 0x2C);
}

TEST_F(AuthenticationTest, HmacDevicesTakeLongerResponsesAndKeys)
{
    info.trustZone.hmacAuthentication = true;
    device.hmac = true;
    const Bytes constant = Pattern(32, 5);
    device.familyConstant = constant;
    // Host and device must hold the same family constant, because it enters the response. The host
    // takes it from this environment variable, in hex.
    setenv(HMAC_FAMILY_CONSTANT_SETTING, ToHex(constant).c_str(), 1);
    SetKey(57, KEY);
    ASSERT_EQ(UtilityLYX::TransitStateWithAuthentication(Session(), 7, 0), 0u);
    EXPECT_EQ(device.responses.back().size(), 32u);
    // A 16-byte response padded to 32 would have 0xFF here, so this tells a real 32-byte response
    // from a padded one.
    EXPECT_NE(device.responses.back()[16], 0xFF);

    // Another mode answers with a 32-byte key itself.
    device.state = 2;
    const Bytes longKey = Pattern(32, 9);
    device.keys[57] = longKey;
    SetKey(57, longKey);
    // With the last argument 1 the device receives the key itself as the response, not a value
    // computed from the challenge.
    ASSERT_EQ(UtilityLYX::TransitStateWithAuthentication(Session(), 7, 1), 0u);
    EXPECT_EQ(device.responses.back(), longKey);

    // Without the family constant setting the response cannot be made.
    unsetenv(HMAC_FAMILY_CONSTANT_SETTING);
    device.state = 2;
    EXPECT_EQ(UtilityLYX::TransitStateWithAuthentication(Session(), 7, 0), qvlerr::NOT_SUPPORTED);
}

TEST_F(AuthenticationTest, TargetsWithoutAKeyAreRefusedUnsent)
{
    EXPECT_EQ(UtilityLYX::TransitStateWithAuthentication(Session(), 4, 0), qvlerr::INVALID_ARGUMENT);
    EXPECT_EQ(UtilityORVPZ::TransitStateWithAuthentication(Session(), 2, 0), qvlerr::INVALID_ARGUMENT);
    EXPECT_EQ(UtilityORVPZ::TransitStateWithAuthentication(Session(), 3, 0), qvlerr::INVALID_ARGUMENT);
    EXPECT_EQ(UtilityLYX::TransitAuthenticationLevel(Session(), 4), qvlerr::INVALID_ARGUMENT);
    // Even the state query is missing: the target is checked before anything is sent.
    EXPECT_TRUE(device.received.empty());
}

TEST_F(AuthenticationTest, LevelRaiseOnlyWhenBelowTheTarget)
{
    // Lower numbers are higher levels, so a raise is required only when the current number is
    // greater than the target: 4 to 3 needs one, 2 to 3 does not.
    const std::vector<std::tuple<u8, u8, bool>> table = {{4, 2, true},  {4, 3, true},  {3, 2, true}, {3, 3, false},
                                                          {2, 2, false}, {2, 3, false}, {4, 4, false}};
    for (auto [current, target, required] : table) {
        info.authenticationLevel = current;
        EXPECT_EQ(UtilityLYX::RequireTransitAuthenticationLevel(Session(), target), required)
            << int(current) << " " << int(target);
    }
    info.authenticationLevel = 2;
    ASSERT_EQ(UtilityLYX::TransitAuthenticationLevel(Session(), 3), 0u);
    EXPECT_TRUE(device.received.empty());

    // The description and the device must agree on the starting level. The request then carries
    // current 4 and target 2, and both sides end at 2.
    info.authenticationLevel = 4;
    device.authenticationLevel = 4;
    SetKey(62, KEY);
    ASSERT_EQ(UtilityLYX::TransitAuthenticationLevel(Session(), 2), 0u);
    EXPECT_EQ(FramesOf(0x30)[0].payload, (Bytes{4, 2, 0}));
    EXPECT_EQ(info.authenticationLevel, 2);
    EXPECT_EQ(device.authenticationLevel, 2);
}

}  // namespace
