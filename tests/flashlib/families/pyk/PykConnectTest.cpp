/*
 * Runs the connect tasks against the simulated framed and low-power devices and compares the
 * device description they fill in. A test sets up the simulator's answers, runs a task on the
 * fixture's session and then looks at the result code, the description and the commands received.
 * The framed connect sets the rate, resets, reads the signature and derives protocol, units and
 * areas from it; the low-power connect gets its sizes from checksum commands. Simulator, link and
 * description live through a whole test, so one with several connects resets what the next must
 * not inherit.
 */
#include <gtest/gtest.h>

#include "families/pyk/Task_Connect_PYK.h"
#include "flashlib/families/pyk/PykFixture.h"

namespace {

class PykConnectTest : public PykFixture {
protected:
    u32 Connect(u32 flags = 0, u32 rate = 500000)
    {
        // The mode entry resets the device.
        if ((flags & CONNECT_FLAG_PYK_IN_BOOT_MODE) == 0) sim.modeByte = -1;
        Task_Connect_PYK task(rate, flags, true);
        return task.Run(Session());
    }
};

TEST_F(PykConnectTest, TheDeviceCodeDecidesProtocolUnitsAndDataWait)
{
    // Code 0x06 appears twice because the wait also depends on the clock: none at 32 MHz, 17 at 8
    // MHz. The slower clocks in the table have longer waits, up to 53 at 3 MHz.
    const struct {
        u8 code;
        u8 mhz;
        u32 protocol;
        u32 write;
        u32 erase;
        u32 dataWait;
    } cases[] = {
        {0x06, 32, 1, 1024, 1024, 0}, {0x06, 8, 1, 1024, 1024, 17},  {0x0A, 4, 4, 256, 2048, 40},
        {0x0B, 15, 5, 1024, 1024, 11}, {0x0C, 16, 5, 1024, 2048, 0}, {0x0D, 3, 6, 256, 2048, 53},
    };
    for (const auto& c : cases) {
        sim = sim::PykSim();
        sim.deviceCode = {0x10, 0x00, c.code};
        sim.mhz = c.mhz;
        sim.dataEnd = 0x0F1FFF;
        // Empties the description, so that this row's values cannot come from the connect before
        // it.
        device.Initialize();
        ASSERT_EQ(Connect(), 0u) << int(c.code);
        EXPECT_EQ(device.protocolCode, c.protocol);
        EXPECT_EQ(link.dataWait, c.dataWait) << int(c.code) << " at " << int(c.mhz) << " MHz";
        EXPECT_EQ(device.systemClock, c.mhz * 1000000u);
        const auto code = device.memory.GetAreaInfo(0);
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(code->size, 0x10000u);
        EXPECT_EQ(code->writeUnit, c.write);
        EXPECT_EQ(code->checksumUnit, c.write);
        EXPECT_EQ(code->eraseUnit, c.erase);
        const auto data = device.memory.GetAreaInfo(0xF1000);
        ASSERT_TRUE(data.has_value());
        // From 0xF1000 up to and including 0xF1FFF are 4096 bytes.
        EXPECT_EQ(data->size, 4096u);
        EXPECT_EQ(data->eraseUnit, c.write);
    }
}

TEST_F(PykConnectTest, TheSignatureFillsTheDescription)
{
    // The literal is split because \x takes as many hex digits as follow, and "A1" would be read
    // as part of the escape. The unprintable byte comes out as an underscore and the trailing
    // space is dropped.
    sim.name = "PYK\x01" "A1 ";
    ASSERT_EQ(Connect(), 0u);
    EXPECT_EQ(device.productName, "PYK_A1");
    EXPECT_EQ(device.deviceCodeText, "10 00 06");
    EXPECT_EQ(device.versionText, "V1.23");
    EXPECT_EQ(device.deviceCode.size(), 22u);
    EXPECT_TRUE(device.supportFAW);
    EXPECT_EQ(device.memory.GetAreas().size(), 1u) << "no data flash when its last address is 0";
    EXPECT_EQ(sim.modeByte, 0x00) << "the interface type is not 1";
    EXPECT_EQ(sim.rateCode, 2);
    EXPECT_EQ(link.baudrates, (std::vector<u32>{115200, 500000}));
    EXPECT_EQ(Commands(), (Bytes{0x9A, 0x00, 0xC0}));
}

TEST_F(PykConnectTest, DeviceAnswersThatWouldBreakTheArithmeticAreRefused)
{
    // The clock is a divisor in timing calculations, so 0 has to stop the connect at the rate
    // answer that carries it.
    sim.mhz = 0;
    EXPECT_EQ(Connect(), 0xE3000106u);
    EXPECT_EQ(Count(0x00), 0u) << "nothing after the rate command";
    sim = sim::PykSim();
    // The inclusive size would be 0xF0FFF - 0xF1000 + 1 = 0, and with a still lower end the
    // unsigned subtraction would wrap to a huge value.
    sim.dataEnd = 0x0F0FFF;  // below the data flash's start
    EXPECT_EQ(Connect(), 0xE3000106u);
    EXPECT_TRUE(device.memory.GetAreas().empty());
    sim = sim::PykSim();
    sim.deviceCode = {0x10, 0x00, 0x07};
    EXPECT_EQ(Connect(), 0xE3000106u);
    sim = sim::PykSim();
    sim.deviceCode = {0x10, 0x00, 0x0A};
    sim.modeByte = 0;
    link.tool = TOOL_DURRA;
    EXPECT_EQ(Connect(CONNECT_FLAG_PYK_IN_BOOT_MODE), 0xE3000106u);
}

TEST_F(PykConnectTest, TheVoltageByteFollowsProtocolNumberAndFlag)
{
    // Without flag 0x8 the byte is 33 whatever the protocol. With it, protocol 8 gets 16, while 3
    // and 10 get 20.
    const struct {
        u32 protocol;
        u32 flags;
        u8 voltage;
    } cases[] = {{3, 0, 33}, {3, 0x8, 20}, {8, 0x8, 16}, {8, 0, 33}, {10, 0x8, 20}};
    for (const auto& c : cases) {
        sim = sim::PykSim();
        device.Initialize();
        device.deviceType = c.protocol;
        ASSERT_EQ(Connect(c.flags), 0u);
        EXPECT_EQ(sim.voltage, c.voltage) << c.protocol << " " << c.flags;
    }
}

TEST_F(PykConnectTest, ASilentDeviceIsNotResponding)
{
    link.SetDevice(nullptr);
    EXPECT_EQ(Connect(), 0xE3000105u);
}

TEST_F(PykConnectTest, AProtectedDeviceGetsItsIdCodeFromTheCallerOrTheDescription)
{
    sim.idRequired = true;
    sim.deviceCode = {0x10, 0x00, 0x0B};
    sim.idCode = Bytes(16, 0x3C);
    // The stored code has the 16 bytes this device wants, so it is used without asking the caller.
    device.SetConnectInfo(1, 16, sim.idCode.data());
    ASSERT_EQ(Connect(), 0u);
    EXPECT_TRUE(recorder.queries.empty()) << "a stored code of the right length";
    EXPECT_EQ(device.knownIdCode, sim.idCode);

    sim = sim::PykSim();
    sim.idRequired = true;
    sim.deviceCode = {0x10, 0x00, 0x0C};
    sim.idCode = Bytes(16, 0x77);
    device.Initialize();
    const Bytes ten(10, 0x77);
    // Ten bytes do not fit a device that wants 16, so the stored code is passed over and the
    // caller is asked; the answer then replaces it.
    device.SetConnectInfo(1, 10, ten.data());
    recorder.queryAnswer = sim.idCode;
    ASSERT_EQ(Connect(), 0u);
    ASSERT_EQ(recorder.queries.size(), 1u);
    EXPECT_EQ(recorder.queries[0].length, 16u);
    EXPECT_EQ(*device.GetConnectData(1), sim.idCode) << "the code used is kept";

    sim = sim::PykSim();
    sim.idRequired = true;
    sim.idCode = Bytes(10, 0x01);
    device.Initialize();
    recorder.queries.clear();
    // The right length but the wrong bytes: the code is sent and the device refuses it, unlike the
    // refusal below, which comes from the caller.
    recorder.queryAnswer = Bytes(10, 0x02);
    EXPECT_EQ(Connect(), 0xE1000007u) << "a wrong code is the device's authentication error";
    ASSERT_EQ(recorder.queries.size(), 1u);
    EXPECT_EQ(recorder.queries[0].length, 10u);
    // A reply other than 0 from the caller ends the connect before any ID code is sent.
    recorder.queryReply = 1;
    device.Initialize();
    sim = sim::PykSim();
    sim.idRequired = true;
    EXPECT_EQ(Connect(), 0xE3000001u);
    EXPECT_EQ(Count(0x9C), 0u);
}

TEST_F(PykConnectTest, ALoadedDescriptionIsComparedNotReplaced)
{
    ASSERT_EQ(Connect(), 0u);
    device.SetLoadComplete();
    // The altered name survives a successful connect, so the task neither overwrites it nor
    // compares it. The version further down does count.
    device.productName = "kept";
    ASSERT_EQ(Connect(), 0u);
    EXPECT_EQ(device.productName, "kept");
    sim = sim::PykSim();
    sim.version = {9, 9, 9};
    EXPECT_EQ(Connect(), 0xE3000107u);
    EXPECT_EQ(Connect(CONNECT_FLAG_DEVICE_CHECK_OFF), 0u);

    device.Initialize();
    link.frames.clear();
    const size_t rates = link.baudrates.size();
    // With the description emptied there is nothing to fall back on, so skipping the check is
    // refused as a wrong argument.
    EXPECT_EQ(Connect(CONNECT_FLAG_DEVICE_CHECK_OFF), 0xE2000001u);
    EXPECT_TRUE(link.frames.empty()) << "refused before any link activity";
    EXPECT_EQ(link.baudrates.size(), rates);
}

TEST_F(PykConnectTest, TheDispatcherModeEntryKeepsTheAnswerByte)
{
    u8 answer = 0;
    Task_Connect_PYKCommon silent(500000, 0, false, &answer);
    link.SetDevice(nullptr);
    // Silence is a valid outcome of this mode entry: the task succeeds and reports 0xFF, from
    // which the dispatcher picks an engine.
    EXPECT_EQ(silent.Run(Session()), 0u);
    EXPECT_EQ(answer, 0xFF);
    UseLowPower();
    lp.modeAnswer = 0x36;
    Task_Connect_PYKCommon task(500000, 0, true, &answer);
    EXPECT_EQ(task.Run(Session()), 0u);
    EXPECT_EQ(answer, 0x36);
    EXPECT_EQ(clock.sleeps.back(), 2000u) << "a pause after the line went to odd parity";
}

TEST_F(PykConnectTest, ALowPowerDeviceIsSizedByItsChecksumCommands)
{
    UseLowPower();
    // The sizes are (0x7F + 1) * 256 = 32768 and (0x07 + 1) * 256 = 2048 bytes. The write and
    // erase units of the code flash equal its size, as it is handled in one piece.
    lp.codeSizeByte = 0x7F;
    lp.dataSizeByte = 0x07;
    Task_Connect_PYKLP task(CONNECT_FLAG_PYK_DATA_FLASH, true);
    ASSERT_EQ(task.Run(Session()), 0u);
    EXPECT_EQ(device.protocolCode, 2u);
    ASSERT_EQ(device.memory.GetAreas().size(), 2u);
    const auto& code = device.memory.GetAreas()[0];
    EXPECT_EQ(code.start, 0u);
    EXPECT_EQ(code.size, 32768u);
    EXPECT_EQ(code.writeUnit, 32768u);
    EXPECT_EQ(code.eraseUnit, 32768u);
    EXPECT_EQ(code.checksumUnit, 0u);
    const auto& data = device.memory.GetAreas()[1];
    EXPECT_EQ(data.start, 0x9000u);
    EXPECT_EQ(data.size, 2048u);
    EXPECT_EQ(lp.commands, (Bytes{0x53, 0x54}));

    // Without the flag only the code flash is sized.
    lp = sim::PykLpSim();
    device.Initialize();
    Task_Connect_PYKLP codeOnly(0, true);
    ASSERT_EQ(codeOnly.Run(Session()), 0u);
    EXPECT_EQ(device.memory.GetAreas().size(), 1u);
    EXPECT_EQ(lp.commands, (Bytes{0x53}));
}

TEST_F(PykConnectTest, ALowPowerCodeFlashReachingTheDataFlashIsRefused)
{
    UseLowPower();
    lp.codeSizeByte = 0xFF;  // 64 KiB from 0 covers 0x9000
    Task_Connect_PYKLP task(CONNECT_FLAG_PYK_DATA_FLASH, true);
    EXPECT_EQ(task.Run(Session()), 0xE3000106u);
    lp = sim::PykLpSim();
    lp.silent = true;
    Task_Connect_PYKLP silent(0, true);
    EXPECT_EQ(silent.Run(Session()), 0xE3000105u);
}

}  // namespace
