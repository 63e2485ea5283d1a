/*
 * Checks connect and disconnect over an SWD link, where the debug port is powered up before any
 * boot code is read. The fake port logs each access as text, so the tests can compare whole
 * sequences, while the bytes of the serial boot mode go to the generic simulator. The target ID
 * read on the way decides whether a boot code is asked for at all. Once the port is up, a failed
 * connect must power it down and release it, and dapEnabled records whether that is still to be
 * done.
 */
#include "families/generic/Task_Connect_Generic.h"
#include "families/generic/Task_Disconnect_Generic.h"
#include "families/swd/UtilitySWD_A.h"
#include "fakes/FakeSwdPort.h"
#include "flashlib/families/generic/GenericTaskFixture.h"

namespace {

using Strings = std::vector<std::string>;

class ConnectSwdTest : public GenericTaskFixture {
protected:
    FlashSession SwdSession() { return FlashSession{&events, &port, &device, &settings}; }
    u32 Connect(u32 speed = 0)
    {
        Task_Connect_Generic task(1, 0, speed, &bootCode);
        return task.Run(SwdSession());
    }
    FakeSwdPort port{[this](const Bytes& chunk) { return sim->Feed(chunk); }};
    u8 bootCode = 0;
};

TEST_F(ConnectSwdTest, PowersThePortAndAsksForTheSerialBootMode)
{
    sim->bootCode = 0xC5;
    ASSERT_EQ(Connect(), 0u) << GetResultInternalMessage();
    EXPECT_EQ(bootCode, 0xC5);
    // A speed of 0 selects 1.5 MHz; the next test shows that any given speed is passed on as it
    // is.
    EXPECT_EQ(port.swdClock, 1500000u);
    EXPECT_EQ(device.swdTargetId, 0x1A2B3447u);
    EXPECT_TRUE(device.dapEnabled);
    EXPECT_FALSE(device.flashLibraryDevice);
    // The order matters: SELECT is written before CTRL/STAT because register 4 is banked, and
    // power-up must be acknowledged before the later steps. 0x50000000 holds the two power-up
    // requests, and 0x54000000 adds the debug reset request for the pulse.
    EXPECT_EQ(port.accesses, (Strings{
                                 "reset 0",
                                 "R DP0", "W DP0 0000001F", "R DP0",      // DPIDR, clear sticky errors
                                 "W DP8 00000000",                       // SELECT written directly
                                 "W DP4 50000000", "R DP4",              // power up, acknowledged
                                 "W DP0 0000001F", "R DP0",
                                 "W DP4 54000000", "W DP4 50000F00",     // debug reset pulse, all lanes
                                 "W DP8 00000002", "R DP4",              // TARGETID in bank 2
                                 "W DP8 01000000", "mem 80011100 000000A5", "read 80011100", "reset 2",
                             }));
    EXPECT_EQ(sim->commands.back(), Bytes{0x55});
}

TEST_F(ConnectSwdTest, FlashLibraryDevicesReadNoBootCode)
{
    // Builds an ID that the flash-library table knows, with the part number from bit 12 up and the
    // designer code below it.
    port.targetId = (0x0310u << 12) | UtilitySWD_A::DESIGNER_BITS;
    ASSERT_EQ(Connect(4000000), 0u);
    EXPECT_EQ(port.swdClock, 4000000u);
    EXPECT_TRUE(device.flashLibraryDevice);
    EXPECT_TRUE(sim->commands.empty());
    EXPECT_EQ(bootCode, 0);
}

TEST_F(ConnectSwdTest, AFailureAfterPowerUpReleasesThePort)
{
    sim->bootCode = 0x12;
    ASSERT_EQ(Connect(), 0xE300010Du);
    EXPECT_EQ(GetResultInternalMessage(), "BootCode: 12") << "the clean-up keeps the failure";
    EXPECT_FALSE(device.dapEnabled);
    // The boot entry left SELECT on the OCD port: bank 0 is selected again for CTRL/STAT.
    const Strings tail(port.accesses.end() - 8, port.accesses.end());
    EXPECT_EQ(tail, (Strings{"W DP0 0000001F", "R DP0", "reset 0", "W DP8 00000000", "R DP4", "W DP4 A0000F00",
                             "R DP4", "release"}));
}

TEST_F(ConnectSwdTest, AFailedTargetIdReadReleasesThePort)
{
    class NoTargetId : public FakeSwdPort {
    public:
        using FakeSwdPort::FakeSwdPort;
        u32 ReadAPDP(u8 reg, bool accessPort, u32* value) override
        {
            // Register 4 is TARGETID only while bank 2 is selected. Checking the bank lets the
            // CTRL/STAT reads of power-up and power-down through, so that just this one step
            // fails.
            if (!accessPort && reg == 0x4 && (select & 0xF) == 2) return SetResult(qvlerr::FRAMING);
            return FakeSwdPort::ReadAPDP(reg, accessPort, value);
        }
    } failing{[this](const Bytes& chunk) { return sim->Feed(chunk); }};
    FlashSession session{&events, &failing, &device, &settings};
    Task_Connect_Generic task(1, 0, 0, &bootCode);
    EXPECT_EQ(task.Run(session), qvlerr::FRAMING);
    EXPECT_FALSE(device.dapEnabled);
    EXPECT_EQ(failing.accesses.back(), "release") << "the port powered down and released";
}

TEST_F(ConnectSwdTest, TheExternalLoaderSettingFollowsTheTargetId)
{
    for (bool listed : {true, false}) {
        // A device with an external-loader setting is a flash-library device: no boot code is read.
        port.targetId = listed ? (0x0310u << 12) | UtilitySWD_A::DESIGNER_BITS : 0x1A2B3447u;
        // Starts from the opposite of the expected value, so the test passes only if the connect
        // writes the setting in both directions.
        device.externalLoaderSetting = !listed;
        ASSERT_EQ(Connect(), 0u) << listed;
        EXPECT_EQ(device.externalLoaderSetting, listed);
    }
}

TEST_F(ConnectSwdTest, ALinkWithoutSwd)
{
    // This link reports an interface type without offering SWD access. The connect must end with
    // an error and leave the port marked as not enabled.
    class NoSwd : public FakeLink {
        u32 GetInterfaceType() const override { return 10; }
    } link;
    FlashSession session{&events, &link, &device, &settings};
    Task_Connect_Generic task(1, 0, 0, &bootCode);
    EXPECT_EQ(task.Run(session), 0xE2000105u);
    EXPECT_FALSE(device.dapEnabled);
}

TEST_F(ConnectSwdTest, DisconnectReleasesOnlyAnEnabledPort)
{
    // No connect has run yet, so the disconnect succeeds without touching the port or sending any
    // information event.
    EXPECT_EQ(Task_Disconnect_Generic().Run(SwdSession()), 0u);
    EXPECT_TRUE(port.accesses.empty());
    EXPECT_TRUE(recorder.information.empty());

    sim->bootCode = 0xC5;
    ASSERT_EQ(Connect(), 0u);
    // Empties both logs, so that the first access and the first event seen below belong to the
    // disconnect.
    port.accesses.clear();
    recorder.information.clear();
    EXPECT_EQ(Task_Disconnect_Generic().Run(SwdSession()), 0u);
    EXPECT_FALSE(device.dapEnabled);
    EXPECT_EQ(port.accesses.front(), "W DP0 0000001F");
    EXPECT_EQ(port.accesses.back(), "release");
    ASSERT_FALSE(recorder.OfKind(EVENT_INFO_BEGIN).empty());
    EXPECT_EQ(recorder.OfKind(EVENT_INFO_BEGIN)[0].a, 3u);
}

TEST(FlashLibraryDeviceTest, IdsMatchUnderTheMask)
{
    // The cases flip single fields of a listed ID. Bits 15-12 are the lowest digit of the part
    // number and are ignored, so 0x07A0 and 0x07AF count as the same, while flipping bit 16 gives
    // 0x07B0, which does not match.
    const u32 row = (0x07A0u << 12) | UtilitySWD_A::DESIGNER_BITS;
    struct Case {
        u32 id;
        bool match;
    } cases[] = {
        {row, true},
        {row | 0xF0000000, true},    // revision
        {row ^ 0x0000F000, true},    // bits 15-12
        {row & ~1u, true},           // bit 0
        {row ^ 0x00000002, false},   // designer code
        {row ^ 0x00010000, false},   // part number
        {(0x0123u << 12) | UtilitySWD_A::DESIGNER_BITS, false},
        {0, false},
    };
    for (const Case& c : cases) EXPECT_EQ(UtilitySWD_A::IsFlashLibraryDevice(c.id), c.match) << std::hex << c.id;
}

}  // namespace
