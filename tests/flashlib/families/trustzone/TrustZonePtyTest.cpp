/*
 * Runs the connect, option and state tasks through the serial driver over a pseudo-terminal, with
 * the simulated device answering at the other end. Open builds the chain from device to peer to
 * link, and a test then prepares the device, runs a task and inspects both the raw bytes received
 * and the simulator's final state. Authentication responses are compared with values computed by
 * the openssl command line tool, so the expected result does not come from the code under test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "api/core/ApiConstants.h"
#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/core/Result.h"
#include "fakes/CallbackRecorder.h"
#include "families/trustzone/HmacFamilyConstant.h"
#include "families/trustzone/Task_Connect_LYXTZ.h"
#include "families/trustzone/Task_Connect_LYXTZ_B.h"
#include "families/trustzone/Task_Option_TZ.h"
#include "families/trustzone/LifecycleCodes.h"
#include "families/trustzone/Task_State_TZ.h"
#include "families/trustzone/UtilityLYX.h"
#include "image/HexBuffer.h"
#include "flashlib/image/ToolRunner.h"
#include "link/Driver_COM.h"
#include "link/Driver_Wrapper.h"
#include "sim/PtyPeer.h"
#include "sim/TrustZoneSim.h"

namespace {

using Bytes = std::vector<u8>;

// The challenge and key are 16 bytes each and the family constant is 32. Host, simulator and
// openssl must all be given the same values for the responses to match.
const std::string CHALLENGE = "00112233445566778899aabbccddeeff";
const std::string KEY = "2b7e151628aed2a6abf7158809cf4f3c";
const std::string FAMILY_CONSTANT = "c0ffee00112233445566778899aabbccddeeff00112233445566778899aabbcc";

// A pty carries no reset wire: the session's link wrapper stands in for it
// and tells the device when its reset line is released.
class ResetWireLink : public Driver_Wrapper {
public:
    // Holds references to the device and the peer, so both must outlive the link.
    ResetWireLink(EventControl* events, sim::TrustZoneSim& device, PtyPeer& peer)
        : Driver_Wrapper(new Driver_COM(1), events), device_(device), peer_(peer)
    {
    }
    u32 SetReset(u8 level) override
    {
        // The driver handles the line first, and only then does the device learn of it. The prompt
        // it may give on release is written to the pty as if it had sent it by itself, and the
        // driver's result is passed back unchanged.
        const u32 result = Driver_Wrapper::SetReset(level);
        const Bytes prompt = device_.OnReset(level);
        if (!prompt.empty()) peer_.Write(prompt);
        return result;
    }

private:
    sim::TrustZoneSim& device_;
    PtyPeer& peer_;
};

// The kind-A data frame of an authentication response: 32 bytes, the
// response first, the rest 0xFF.
Bytes ResponseFrame(const Bytes& response)
{
    Bytes payload = response;
    // A 16-byte CMAC gets 16 filler bytes, while a 32-byte HMAC fills the frame exactly.
    payload.resize(32, 0xFF);
    return sim::KindAAnswer(0x30, payload);  // the host's data frame has the answer's layout
}

// Searches the whole received stream for the bytes in one unbroken run, so it does not matter how
// the pty split them into chunks.
bool Contains(const Bytes& haystack, const Bytes& needle)
{
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

class TrustZonePtyTest : public ::testing::Test {
protected:
    // Called by each test, since the variant differs. The order matters: the peer's callback uses
    // the device, the link refers to both, and opening the port needs the peer's slave path.
    void Open(sim::TrustZoneSim::Variant variant)
    {
        SetResult(0);
        device = std::make_unique<sim::TrustZoneSim>(variant);
        peer = std::make_unique<PtyPeer>([this](const Bytes& chunk) { return device->Feed(chunk); });
        link = std::make_unique<ResetWireLink>(&events, *device, *peer);
        events.SetCallback(nullptr, &CallbackRecorder::OnInformation, &CallbackRecorder::OnQuery);
        ASSERT_EQ(link->Open(peer->SlavePath().c_str(), 2, 0), 0u);
        ASSERT_EQ(link->EnableCommPort(true), 0u);
        device->challenge = FromHex(CHALLENGE);
    }
    void TearDown() override
    {
        // The link is still null when a test stops before Open has built it.
        if (link) link->Close(0);
        // The setting belongs to the process, so it would carry over into later tests if left in
        // place. TearDown also runs after a failed ASSERT.
        unsetenv(HMAC_FAMILY_CONSTANT_SETTING);
    }
    FlashSession Session() { return FlashSession{&events, link.get(), &info, &settings}; }

    CallbackRecorder recorder;
    EventControl events;
    DeviceInfo info;
    FlashSettings settings;
    // Members are destroyed in reverse order, so the link goes before the peer and the peer before
    // the device it calls.
    std::unique_ptr<sim::TrustZoneSim> device;
    std::unique_ptr<PtyPeer> peer;
    std::unique_ptr<ResetWireLink> link;
    // The device's challenge as a file, because openssl reads its message from one.
    TempFile challengeFile{FromHex(CHALLENGE)};
};

TEST_F(TrustZonePtyTest, ConnectRaisesTheAuthenticationLevelWithTheCmacOfTheChallenge)
{
    Open(sim::TrustZoneSim::Variant::A);
    device->bootCode = 7;  // protocol code 44
    device->authenticationLevel = 4;
    // The same key goes under kind 62 on the device and in the host's connect data, so the host
    // can answer the challenge without asking.
    device->keys[62] = FromHex(KEY);
    const Bytes key = FromHex(KEY);
    ASSERT_EQ(info.SetConnectInfo(62, 16, key.data()), 0u);

    Task_Connect_LYXTZ task(TzConnect::LevelRaiseFromFlags(CONNECT_FLAG_RAISE_AL2));
    ASSERT_EQ(task.Run(Session()), 0u);

    const Bytes cmac = FromHex(RunTool("openssl mac -cipher AES-128-CBC -macopt hexkey:" + KEY + " -in " +
                                       challengeFile.path + " CMAC"));
    // Stops on a failed tool run. Without this an empty value would be padded to a frame of 0xFF
    // bytes and the next check would search for that.
    ASSERT_EQ(cmac.size(), 16u);
    EXPECT_TRUE(Contains(peer->Received(), ResponseFrame(cmac)));
    EXPECT_EQ(device->authenticationLevel, 2);
    EXPECT_EQ(info.authenticationLevel, 2);
    EXPECT_EQ(info.protocolCode, 44u);
    // With the key already in the connect data, no query may reach the callback.
    EXPECT_TRUE(recorder.queries.empty());
}

TEST_F(TrustZonePtyTest, HmacDeviceGetsTheHmacOfChallengeAndFamilyConstant)
{
    Open(sim::TrustZoneSim::Variant::A);
    // The host takes its constant from the environment and the device from its own field. Both
    // have to agree, or the HMACs would differ.
    setenv(HMAC_FAMILY_CONSTANT_SETTING, FAMILY_CONSTANT.c_str(), 1);
    device->bootCode = 1;  // protocol code 40, HMAC responses
    device->hmac = true;
    device->familyConstant = FromHex(FAMILY_CONSTANT);
    device->state = 2;  // SSD
    device->keys[57] = FromHex(KEY);
    const Bytes key = FromHex(KEY);
    ASSERT_EQ(info.SetConnectInfo(57, 16, key.data()), 0u);

    Task_Connect_LYXTZ task({});
    ASSERT_EQ(task.Run(Session()), 0u);
    // Connecting must have found out that the device uses HMAC, since the transition below depends
    // on it for the kind of response.
    ASSERT_TRUE(info.trustZone.hmacAuthentication);
    ASSERT_EQ(UtilityLYX::TransitStateWithAuthentication(Session(), 7, 0), 0u);

    // The constant follows the challenge directly, 16 + 32 = 48 bytes. In the other order the
    // digest would be different.
    Bytes message = FromHex(CHALLENGE + FAMILY_CONSTANT);
    TempFile messageFile(message);
    const Bytes hmac = FromHex(
        RunTool("openssl mac -digest SHA256 -macopt hexkey:" + KEY + " -in " + messageFile.path + " HMAC"));
    ASSERT_EQ(hmac.size(), 32u);
    EXPECT_TRUE(Contains(peer->Received(), ResponseFrame(hmac)));
    EXPECT_EQ(device->state, 7);  // RMA_REQ
}

TEST_F(TrustZonePtyTest, SilentVariantBDeviceReceivesTheProvisioningImageFirst)
{
    Open(sim::TrustZoneSim::Variant::B);
    // Puts the device in the state where it needs an image before it takes part in the normal
    // connection.
    device->StartInBootRom();
    info.bootImageLoaded = true;
    info.bootImageKind = 2;  // encrypted provisioning software
    info.bootImage = {0x01, 0x02, 0x04};

    Task_Connect_LYXTZ_B task(115200, {});
    ASSERT_EQ(task.Run(Session()), 0u);

    // The image bytes 01 02 04 stand just before the last byte of the expected frame.
    EXPECT_TRUE(Contains(peer->Received(), Bytes{0x01, 0x5A, 0x11, 0x03, 0x00, 0x00, 0x01, 0x02, 0x04, 0x06}));
    EXPECT_EQ(device->downloadedImage, info.bootImage);
    EXPECT_TRUE(device->settled);
    EXPECT_EQ(info.protocolCode, 80u);
    EXPECT_EQ(info.productName, "LYX-SIM");
    std::vector<std::string> messages;
    for (const auto& m : recorder.OfKind(EVENT_INFO_MESSAGE)) messages.push_back(m.text);
    // Compares the complete list, so an additional or repeated message fails as well.
    EXPECT_EQ(messages, (std::vector<std::string>{"Downloading Provisioning SW (Encrypted) ...", "Completed."}));
}

TEST_F(TrustZonePtyTest, BoundaryOptionGoesOutAsOneExactFrame)
{
    Open(sim::TrustZoneSim::Variant::B);
    HexBuffer image;
    ASSERT_EQ(image.SetOption(113, std::vector<u32>{0x40, 0, 0, 0, 0}), 0u);
    ASSERT_EQ(Task_WriteOption_LYXTZ_B(image, {113}, false).Run(Session()), 0u);
    // The length 0x0B counts the command 0x4E and ten data bytes, five 16-bit values with the high
    // byte first. The 0x40 is expected in the second of them. The checksum brings the sum from the
    // length onwards to zero: 0x0B + 0x4E + 0x40 = 0x99, and 0x100 - 0x99 = 0x67.
    EXPECT_TRUE(Contains(peer->Received(), Bytes{0x01, 0x00, 0x0B, 0x4E, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00,
                                                 0x00, 0x00, 0x00, 0x67, 0x03}));
    EXPECT_EQ(device->boundary[1], 0x40);
    EXPECT_EQ(info.trustZone.boundary[1], 0x40);  // the description follows the device
}

TEST_F(TrustZonePtyTest, LifecyclePathSendsItsStepsInOrderAndStopsAtAFailure)
{
    Open(sim::TrustZoneSim::Variant::A);
    info.protocolCode = 44;
    HexBuffer image;
    ASSERT_EQ(image.SetOption(112, u32{DLM_OEM_PL1}), 0u);
    device->state = DLM_CM;
    device->protectionLevel = LEVEL_2;
    ASSERT_EQ(Task_WriteState_LYXTZ(image, {112}, false, false, 0).Run(Session()), 0u);
    std::vector<std::pair<u8, Bytes>> changes;
    // Collects both kinds of change in one list, which proves their order relative to each other.
    // Separate lists could not show that the transition came before the level change.
    for (const auto& f : device->received)
        if (f.command == 0x71 || f.command == 0x72) changes.push_back({f.command, f.payload});
    EXPECT_EQ(changes, (std::vector<std::pair<u8, Bytes>>{{0x71, {DLM_CM, DLM_DPL}}, {0x72, {LEVEL_2, LEVEL_1}}}));
    EXPECT_EQ(device->protectionLevel, LEVEL_1);

    // Returns the device to the start for a second run with the same request, this time with the
    // level change refused.
    device->state = DLM_CM;
    device->protectionLevel = LEVEL_2;
    device->errorStatus[0x72] = 0xD0;
    EXPECT_NE(Task_WriteState_LYXTZ(image, {112}, false, false, 0).Run(Session()), 0u);
    // The transition that succeeded stays in effect and the level keeps its old value, so a
    // failure leaves the device between start and target.
    EXPECT_EQ(device->state, DLM_DPL);
    EXPECT_EQ(device->protectionLevel, LEVEL_2);
}

}  // namespace
