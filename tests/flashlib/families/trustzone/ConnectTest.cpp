/*
 * Connects to simulated devices of three variants and checks the description that the connect task
 * leaves in info. A task turns the signature's boot code into a protocol code, reads the memory
 * areas, boundaries and authentication level, and may then raise the level or unlock the device
 * with a stored or queried key. Each run creates a new task, so what carries over between runs
 * lives in info and in the simulator. Tests that connect repeatedly call info.Initialize() to
 * start afresh, or leave it out on purpose to see how old data is handled.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "api/core/ApiConstants.h"
#include "families/trustzone/Task_Connect_LYXTZ.h"
#include "families/trustzone/Task_Connect_LYXTZ_B.h"
#include "families/trustzone/Task_Connect_ORVPZ.h"
#include "flashlib/families/trustzone/TzFixture.h"

namespace {

using Bytes = std::vector<u8>;
using Area = sim::TrustZoneSim::Area;

// Fields of an earlier connection, and a device that now refuses its signature.
void LeaveAnEarlierConnectionAndRefuseTheSignature(DeviceInfo& info, sim::TrustZoneSim& device)
{
    // These values all differ from what the check below expects, so a field that is not reset will
    // show. The refused signature makes the connection fail before new values could replace them.
    info.authenticationLevel = 4;
    info.systemClock = info.peripheralClock = 32000000;
    info.trustZone.boundary = {1, 2, 3, 4, 5};
    info.identificationText = "earlier device";
    device.errorStatus[0x3A] = 0xC3;
}

void ExpectNothingOfTheEarlierConnection(const DeviceInfo& info)
{
    // The level falls back to 2, not to zero like the numbers below.
    EXPECT_EQ(info.authenticationLevel, 2);
    EXPECT_EQ(info.systemClock, 0u);
    EXPECT_EQ(info.peripheralClock, 0u);
    EXPECT_EQ(info.trustZone.boundary, (std::array<u16, 5>{}));
    EXPECT_TRUE(info.identificationText.empty());
}

class ConnectATest : public TzFixture {
protected:
    u32 Run(u32 flags = 0)
    {
        // The connect flags choose which level raise, if any, the task attempts.
        Task_Connect_LYXTZ task(TzConnect::LevelRaiseFromFlags(flags));
        return task.Run(Session());
    }
    std::vector<u32> AreaTypes() const
    {
        // Types are listed in the order the areas are stored, so comparisons against this also
        // check the order.
        std::vector<u32> types;
        for (const auto& a : info.memory.GetAreas()) types.push_back(a.type);
        return types;
    }
};

TEST_F(ConnectATest, BootCodeSelectsTheDeviceProtocol)
{
    // Boot codes 1 and 2 share protocol code 40, and only the first uses HMAC authentication. The
    // codes 4, 6 and 9 tried below are gaps within the supported range, 0 and 11 lie outside it.
    const std::vector<std::tuple<u8, u32, bool>> table = {{1, 40, true}, {2, 40, false}, {3, 42, false},
                                                           {5, 43, false}, {7, 44, false}, {8, 45, false},
                                                           {10, 46, false}};
    for (auto [bootCode, code, hmac] : table) {
        info.Initialize();
        device.bootCode = bootCode;
        ASSERT_EQ(Run(), 0u) << int(bootCode);
        EXPECT_EQ(info.protocolCode, code);
        EXPECT_EQ(info.trustZone.hmacAuthentication, hmac);
        EXPECT_EQ(info.deviceCode, Bytes{bootCode});
    }
    for (u8 unsupported : {0, 4, 6, 9, 11}) {
        info.Initialize();
        device.bootCode = unsupported;
        EXPECT_EQ(Run(), qvlerr::DEVICE_NOT_SUPPORTED) << int(unsupported);
    }
}

TEST_F(ConnectATest, DescriptionFromSignatureAndAreas)
{
    device.bootCode = 3;
    // With all 16 characters used there is no room for a terminator, so the name must be limited
    // by its field length.
    device.productName = "LYX-TEST-0123456";  // all 16 characters used
    device.version[0] = 2, device.version[1] = 10, device.version[2] = 7;
    device.boundary = {0, 0x20, 0x40, 0, 0};
    device.authenticationLevel = 3;
    ASSERT_EQ(Run(), 0u);
    EXPECT_EQ(info.productName, "LYX-TEST-0123456");
    // The version numbers are printed in decimal without padding, so 10 stays 10. The boot code is
    // printed as two hex digits.
    EXPECT_EQ(info.bootFirmwareVersion, "V2.10.7");
    EXPECT_EQ(info.bootCodeText, "03");
    EXPECT_EQ(info.identificationText, "A0A1A2A3A4A5A6A7A8A9AAABACADAEAF");
    EXPECT_EQ(info.trustZone.areaCount, 2u);
    EXPECT_EQ(info.trustZone.boundary, (std::array<u16, 5>{0, 0x20, 0x40, 0, 0}));
    EXPECT_EQ(info.authenticationLevel, 3);
    ASSERT_EQ(AreaTypes(), (std::vector<u32>{0x1, 0x10}));
    const auto& code = info.memory.GetAreas()[0];
    EXPECT_EQ(code.start, 0u);
    EXPECT_EQ(code.size, 0x20000u);
    EXPECT_EQ(code.eraseUnit, 0x2000u);
    EXPECT_EQ(code.writeUnit, 0x80u);
    EXPECT_EQ(code.checksumUnit, 0x2000u);
    EXPECT_EQ(code.attribute, 0u);
}

TEST_F(ConnectATest, FastDevicesSwitchTheLinkMode)
{
    // 115200 itself still counts as slow. The link mode changes from 115201 on.
    for (auto [rate, switched] : {std::pair<u32, bool>{115200, false}, {115201, true}}) {
        info.Initialize();
        link.modes.clear();
        device.maxBaudrate = rate;
        ASSERT_EQ(Run(), 0u);
        EXPECT_EQ(!link.modes.empty(), switched) << rate;
        EXPECT_EQ(info.trustZone.maxRateAtMost115200, !switched);
        EXPECT_EQ(info.trustZone.maxBaudrate, rate);
    }
}

TEST_F(ConnectATest, AreaKindsAndCounts)
{
    device.bootCode = 7;  // 44
    device.areas = {{0x30, 0x100, 0x1FF, 4, 4, 4, 4}, {0x50, 0x90000000, 0x9000FFFF, 4, 4, 4, 4}};
    ASSERT_EQ(Run(), 0u);
    // Kind 0x30 depends on the protocol code: it becomes 0x30000 on code 44 and 0x10003 on code 42
    // below. Kind 0x50 gives the same type on both and marks the device as having SiP flash.
    EXPECT_EQ(AreaTypes(), (std::vector<u32>{0x30000, 0x41000000}));
    EXPECT_TRUE(info.trustZone.sipFlash);

    info.Initialize();
    device.bootCode = 3;  // 42
    ASSERT_EQ(Run(), 0u);
    EXPECT_EQ(AreaTypes(), (std::vector<u32>{0x10003, 0x41000000}));

    // Four lists that must be refused: no areas, 65 areas, the unknown kind 0x34, and an area
    // whose end 0x1FF lies below its start 0x200.
    for (std::vector<Area> areas : {std::vector<Area>{}, std::vector<Area>(65, Area{0, 0, 1, 1, 1, 1, 1}),
                                    std::vector<Area>{{0x34, 0, 1, 1, 1, 1, 1}},
                                    std::vector<Area>{{0x00, 0x200, 0x1FF, 1, 1, 1, 1}}}) {
        info.Initialize();
        device.areas = areas;
        EXPECT_EQ(Run(), qvlerr::DEVICE_NOT_SUPPORTED) << areas.size();
    }
}

TEST_F(ConnectATest, ExternalFlashIsKeptApart)
{
    device.areas.push_back({0x40, 0x60000000, 0x60FFFFFF, 0x1000, 0x100, 0x100, 0x1000});
    ASSERT_EQ(Run(), 0u);
    // The 0x40 area is missing from the ordinary list and appears only among the external areas,
    // so code that walks info.memory does not meet it.
    EXPECT_EQ(AreaTypes(), (std::vector<u32>{0x1, 0x10}));
    ASSERT_EQ(info.externalMemoryAreas.size(), 1u);
    EXPECT_EQ(info.externalMemoryAreas[0].start, 0x60000000u);
    EXPECT_TRUE(info.externalMemory);

    info.Initialize();
    info.externalLoaderSetting = true;  // external memory belongs to the loader setting
    EXPECT_EQ(Run(), qvlerr::FATAL);
}

TEST_F(ConnectATest, LoadedParameterFileMustMatch)
{
    ASSERT_EQ(Run(), 0u);
    // From here the description counts as loaded from a file. A connection now compares the device
    // with it instead of filling it in.
    info.SetLoadComplete();
    ASSERT_EQ(Run(), 0u);  // same device

    device.areas[1].end += 0x100;
    EXPECT_EQ(Run(), qvlerr::DEVICE_MISMATCH);
    // The different boot code is a mismatch of its own, and it stays in place for the run with the
    // check switched off.
    device.bootCode = 3;
    EXPECT_EQ(Run(), qvlerr::DEVICE_MISMATCH);

    // With the device check off nothing is compared and no area is asked for.
    settings.config[CONFIG_DEVICE_CHECK_OFF] = 1;
    device.received.clear();
    ASSERT_EQ(Run(), 0u);
    EXPECT_TRUE(FramesOf(0x3B).empty());
    // The device now reports boot code 3, which would give 42. The loaded description keeps 44.
    EXPECT_EQ(info.protocolCode, 44u);  // still the listed boot code
}

TEST_F(ConnectATest, LevelRaisedAtConnectOnCodes42And44)
{
    // Key 63 serves the raise to level 3 and key 62 the raise to level 2. Device and host need the
    // same value for it to succeed.
    device.keys[63] = Bytes(16, 0x42);
    SetKey(63, Bytes(16, 0x42));
    device.authenticationLevel = 4;
    ASSERT_EQ(Run(CONNECT_FLAG_RAISE_AL1), 0u);
    EXPECT_EQ(info.authenticationLevel, 3);
    EXPECT_EQ(device.authenticationLevel, 3);

    // A failed raise keeps the level read before.
    info.Initialize();
    device.challenges.clear();
    // The first connection raised the device to 3, so it is put back to 4 to make a raise
    // necessary again.
    device.authenticationLevel = 4;
    device.keys[62] = Bytes(16, 0x01);
    // Without a query callback the wrong key is tried once and no other is asked for.
    events.SetCallback(nullptr, &CallbackRecorder::OnInformation, nullptr);
    SetKey(62, Bytes(16, 0x02));
    EXPECT_EQ(Run(CONNECT_FLAG_RAISE_AL2 | CONNECT_FLAG_RAISE_AL1), qvlerr::DEVICE_AUTHENTICATION);
    EXPECT_EQ(info.authenticationLevel, 4);
    // Both raise flags are set, yet a single challenge is issued: after the failure the other
    // level is not tried.
    EXPECT_EQ(device.challenges.size(), 1u);

    // Code 40 reads no level and raises nothing.
    info.Initialize();
    device.received.clear();
    device.bootCode = 2;
    ASSERT_EQ(Run(CONNECT_FLAG_RAISE_AL2), 0u);
    EXPECT_TRUE(FramesOf(0x75).empty());
    EXPECT_TRUE(FramesOf(0x30).empty());
}

TEST_F(ConnectATest, IdProtectedDevicesAreUnlocked)
{
    device.bootCode = 5;  // 43
    ASSERT_EQ(Run(), 0u);
    EXPECT_TRUE(FramesOf(0x30).empty());  // an open device needs no ID

    info.Initialize();
    device.idProtected = true;
    const Bytes id = device.idCode;
    recorder.queryAnswer = id;
    ASSERT_EQ(Run(), 0u);
    ASSERT_EQ(recorder.queries.size(), 1u);
    // The ID is asked for as connect data 1 with 16 bytes. Once the device has accepted it, it is
    // stored there for the next connection.
    EXPECT_EQ(recorder.queries[0].a, 1u);
    EXPECT_EQ(recorder.queries[0].length, 16u);
    EXPECT_EQ(*info.GetConnectData(1), id);
    EXPECT_TRUE(device.unlocked);

    // The stored ID goes first; a refused one is a warning and the device's error.
    device.unlocked = false;
    recorder.queries.clear();
    ASSERT_EQ(Run(), 0u);
    EXPECT_TRUE(recorder.queries.empty());
    device.unlocked = false;
    SetKey(1, Bytes(16, 0x00));
    // The callback would still return the right ID, but a refused stored one ends the connection
    // without a second attempt. The state transitions differ in this, as they go on asking.
    EXPECT_EQ(Run(), qvlerr::DEVICE_AUTHENTICATION);
    EXPECT_EQ(recorder.OfKind(EVENT_INFO_WARNING).size(), 1u);

    // An empty entry forces the query again, and the nonzero reply cancels it.
    info.GetConnectData(1)->clear();
    recorder.queryReply = 1;
    EXPECT_EQ(Run(), qvlerr::CANCELED);
}

TEST_F(ConnectATest, AFailedReconnectLeavesNothingOfTheEarlierConnection)
{
    LeaveAnEarlierConnectionAndRefuseTheSignature(info, device);
    EXPECT_NE(Run(), 0u);
    ExpectNothingOfTheEarlierConnection(info);
}

TEST_F(ConnectATest, RunReportsItsStep)
{
    device.errorStatus[0x3A] = 0xC0;
    EXPECT_EQ(Run(), qvlerr::DEVICE_UNKNOWN_COMMAND);
    const auto begins = recorder.OfKind(EVENT_INFO_BEGIN);
    const auto ends = recorder.OfKind(EVENT_INFO_END);
    ASSERT_EQ(begins.size(), 1u);
    EXPECT_EQ(begins[0].a, EVENT_OP_SETUP);
    // The end event must arrive although the step failed, so that each begin has its partner.
    ASSERT_EQ(ends.size(), 1u);
}

class ConnectBTest : public TzFixtureB {
protected:
    u32 Run(u32 flags = 0)
    {
        // The first argument is the baud rate the task tries first.
        Task_Connect_LYXTZ_B task(921600, TzConnect::LevelRaiseFromFlags(flags));
        return task.Run(Session());
    }
};

TEST_F(ConnectBTest, AnsweringDeviceGetsNoDownload)
{
    device.authenticationLevel = 4;
    device.keys[62] = Bytes(16, 7);
    SetKey(62, Bytes(16, 7));
    device.boundary = {1, 2, 3, 4, 5};
    ASSERT_EQ(Run(CONNECT_FLAG_RAISE_AL2), 0u);
    // The device answers at the first rate, so no other is tried and no boot prompt is sent.
    EXPECT_EQ(link.baudrates, (std::vector<u32>{921600}));
    EXPECT_EQ(device.prompts, 0u);
    EXPECT_EQ(info.protocolCode, 80u);
    EXPECT_TRUE(info.bootCodeText.empty());
    EXPECT_EQ(info.memory.GetAreas().size(), 2u);
    EXPECT_EQ(info.trustZone.boundary[4], 5);
    EXPECT_EQ(info.authenticationLevel, 2);
    // The authentication request has another form here than in the first variant, which sends the
    // current and target level.
    EXPECT_EQ(FramesOf(0x30)[0].payload, (Bytes{0x00, 0xA5, 0x00}));
}

TEST_F(ConnectBTest, AFailedReconnectLeavesNothingOfTheEarlierConnection)
{
    LeaveAnEarlierConnectionAndRefuseTheSignature(info, device);
    EXPECT_NE(Run(), 0u);
    ExpectNothingOfTheEarlierConnection(info);
}

TEST_F(ConnectBTest, SilentDeviceGetsTheProvisioningSoftware)
{
    // In this state the device does not answer boot commands, so the task has to download the
    // image before it can connect.
    device.StartInBootRom();
    info.bootImage = {1, 2, 4};
    info.bootImageLoaded = true;
    info.bootImageKind = 2;
    ASSERT_EQ(Run(), 0u);
    // The requested rate is tried first. The slower rates follow when nothing answers, and the
    // order is part of the check.
    EXPECT_EQ(link.baudrates, (std::vector<u32>{921600, 115200, 9600}));
    EXPECT_TRUE(device.settled);
    EXPECT_EQ(info.protocolCode, 80u);

    // Without provisioning software a silent device cannot be reached.
    info.Initialize();
    device.StartInBootRom();
    EXPECT_EQ(Run(), qvlerr::NO_DATA_IN_RANGE);
}

TEST_F(ConnectBTest, AreaKindsOfTheSecondVariant)
{
    device.areas = {{0x21, 0, 0xFF, 1, 1, 1, 1}, {0x40, 0x60000000, 0x6000FFFF, 1, 1, 1, 1}};
    ASSERT_EQ(Run(), 0u);
    EXPECT_EQ(info.memory.GetAreas()[0].type, 0x10001u);
    // Here the 0x40 area stays in the ordinary list, while the first variant keeps it apart.
    EXPECT_EQ(info.memory.GetAreas()[1].type, 0x40000000u);
    // Kind 0x10, which the first variant accepts, is unknown to this one.
    device.areas = {{0x10, 0, 0xFF, 1, 1, 1, 1}};
    info.Initialize();
    EXPECT_EQ(Run(), qvlerr::DEVICE_NOT_SUPPORTED);
}

class ConnectPTest : public TzFixtureP {
protected:
    // Boot code 1 is the one these tests connect with. Code 2 is refused below.
    ConnectPTest() { device.bootCode = 1; }
    u32 Run(u32 flags)
    {
        // The flags go in twice: once reduced to the level raise, and once whole, because the byte
        // order is taken from them too.
        Task_Connect_ORVPZ task(TzConnect::LevelRaiseFromFlags(flags), flags);
        return task.Run(Session());
    }
};

TEST_F(ConnectPTest, AFailedReconnectLeavesNothingOfTheEarlierConnection)
{
    LeaveAnEarlierConnectionAndRefuseTheSignature(info, device);
    EXPECT_NE(Run(CONNECT_FLAG_LITTLE_ENDIAN), 0u);
    ExpectNothingOfTheEarlierConnection(info);
}

TEST_F(ConnectPTest, ByteOrderFromTheConnectFlags)
{
    // Flag 0x2 selects order 0 and flag 0x4 order 1. With both set, 0x2 wins.
    for (auto [flags, order] : {std::pair<u32, u8>{0x2, 0}, {0x4, 1}, {0x6, 0}}) {
        info.Initialize();
        ASSERT_EQ(Run(flags), 0u) << flags;
        EXPECT_EQ(device.endians.back(), order);
        EXPECT_EQ(info.trustZone.byteOrder, order);
        EXPECT_EQ(info.protocolCode, 50u);
        EXPECT_FALSE(link.modes.empty());
    }
    info.Initialize();
    // The task does not assume a byte order: without either flag the connection fails.
    EXPECT_EQ(Run(0), qvlerr::ENDIAN_REQUIRED);
    device.bootCode = 2;
    info.Initialize();
    EXPECT_EQ(Run(0x2), qvlerr::DEVICE_NOT_SUPPORTED);
}

TEST_F(ConnectPTest, ProtectZoneAreaKinds)
{
    device.areas = {{0x03, 0, 0xFF, 1, 1, 1, 1},       {0x20, 0x100, 0x1FF, 1, 1, 1, 1},
                    {0x37, 0x200, 0x2FF, 1, 1, 1, 1},  {0x47, 0x300, 0x3FF, 1, 1, 1, 1},
                    {0x57, 0x400, 0x4FF, 1, 1, 1, 1}};
    ASSERT_EQ(Run(0x2), 0u);
    std::vector<u32> types;
    for (const auto& a : info.memory.GetAreas()) types.push_back(a.type);
    // Kinds are translated through a table, not by a formula on their digits: 0x03 becomes 0x8,
    // while 0x37, 0x47 and 0x57 become 0x10007, 0x30007 and 0x50007.
    EXPECT_EQ(types, (std::vector<u32>{0x8, 0x100, 0x10007, 0x30007, 0x50007}));
    // Kind 0x21 belongs to the second variant and is refused here.
    device.areas = {{0x21, 0, 0xFF, 1, 1, 1, 1}};
    info.Initialize();
    EXPECT_EQ(Run(0x2), qvlerr::DEVICE_NOT_SUPPORTED);
}

}  // namespace
