/*
 * Tests how emulator commands are encoded and how their replies are judged, with a simulated
 * emulator behind a simulated USB link. BFWCommand turns a call into request bytes and hands back
 * a status word, while QMXInterface builds whole operations on the same link and turns status
 * words into result codes. A test sets the simulator's status, echo or level first, makes the
 * call, then reads the simulator's log or memory. Such settings last until changed within a test,
 * but each test gets a fresh simulator.
 */
#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <vector>

#include "api/core/Result.h"
#include "api/core/Utility.h"
#include "link/BFWCommand.h"
#include "link/QMXInterface.h"
#include "sim/EmulatorSim.h"
#include "sim/SimUsb.h"

namespace {

using Bytes = std::vector<u8>;

class EmulatorCommandTest : public ::testing::Test {
protected:
    void SetUp() override { sim.level = 2; }

    EmulatorSim sim;
    // Members are initialised in declaration order, so the simulator must come before the link
    // that uses it, and the link before the command object.
    SimUsb usb{sim};
    BFWCommand command{usb};
    // Starts as a value no test expects, so a zero found later must have been written by the
    // command.
    u16 status = 0xFFFF;
};

TEST_F(EmulatorCommandTest, RequestsCarryTheirParametersHighByteFirst)
{
    const u16 words[2] = {0x1234, 0xABCD};
    u8 buffer[16];
    const struct {
        // Stored as callables and not run in the table, so that the log can be cleared before each
        // command and the shared status checked right after it.
        std::function<bool()> run;
        Bytes request;
    } cases[] = {
        {[&] { return command.ExConfig(0, words, &status); }, {0x28, 0x66, 0x00}},
        {[&] { return command.ExConfig(2, words, &status); }, {0x28, 0x66, 0x02, 0x12, 0x34, 0xAB, 0xCD}},
        {[&] { return command.JTAGtoSWD(true, &status); }, {0x28, 0x70, 0x00}},
        {[&] { return command.JTAGtoSWD(false, &status); }, {0x28, 0x70, 0x01}},
        {[&] { return command.SetPort(0x137, 0x14, 0x04, &status); }, {0x28, 0x64, 0x01, 0x37, 0x00, 0x14, 0x00, 0x04}},
        {[&] { return command.SetMode(16, 2, &status); }, {0x28, 0x67, 0, 0, 0, 16, 0, 0, 0, 2}},
        {[&] { return command.EXTPWR2(1, 330, 1, &status); }, {0x28, 0xEE, 0x01, 0x01, 0x4A, 0x01}},
        {[&] { return command.WriteApDp(1, true, 0xA1B2C3D4, &status); },
         {0x28, 0x72, 0x01, 0x01, 0xA1, 0xB2, 0xC3, 0xD4}},
        {[&] { return command.CPU_R(0, 16, 0x12345678, buffer, &status); },
         {0x28, 0xD0, 0x00, 0x00, 0, 0, 0, 1, 0, 0, 0, 16, 0x12, 0x34, 0x56, 0x78}},
        {[&] { return command.MONPPRG_Init1(0x564BFFFF, &status); }, {0x28, 0x1C, 0x56, 0x4B, 0xFF, 0xFF}},
        {[&] { return command.MONPPRG_Init2(&status); }, {0x28, 0x1C}},
        {[&] { return command.MONPPRG_Close(&status); }, {0x28, 0x1C, 0x00, 0x01}},
        {[&] { return command.DCNF_Init(&status); }, {0x28, 0x02, 0, 0, 0, 0}},
        {[&] { return command.SetIntervalTime(5, 0x10000, &status); }, {0x28, 0x6D, 0, 0, 0, 5, 0, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        sim.log.clear();
        EXPECT_TRUE(c.run());
        ASSERT_EQ(sim.log.size(), 1u);
        EXPECT_EQ(sim.log[0].bytes, c.request);
        EXPECT_EQ(status, 0);
    }
}

// Most words give the same result for both commands. 0x0359 has no code of its own, so each
// command falls back to its default: 0xE3000206 for set-up, 0xE3000204 for an exchange.
TEST_F(EmulatorCommandTest, StatusWordsMapToResultCodes)
{
    QMXInterface qmx(usb, 12);
    const struct {
        u16 status;
        u32 setup;    // a set-up command
        u32 traffic;  // a target exchange
    } cases[] = {
        {0x0000, 0, 0},
        {0x0315, 0xE4000001, 0xE4000001},
        {0x0354, 0xE4000004, 0xE4000004},
        {0x0355, 0xE4000006, 0xE4000006},
        {0x0356, 0xE4000005, 0xE4000005},
        {0x0357, 0xE4000003, 0xE4000003},
        {0x0358, 0xE4000003, 0xE4000003},
        {0x3001, 0xE4000003, 0xE4000003},
        {0x3052, 0xE4000003, 0xE4000003},
        {0x3050, 0xE300010C, 0xE300010C},
        {0x3053, 0xE3000105, 0xE3000105},
        {0x3054, 0xE5000003, 0xE5000003},
        {0x0359, 0xE3000206, 0xE3000204},
    };
    for (const auto& c : cases) {
        sim.statusFor[0x61] = c.status;
        sim.statusFor[0x68] = c.status;
        EXPECT_EQ(qmx.SetInterface(1), c.setup) << std::hex << c.status;
        // The raw word is kept as four hex digits whether or not the command succeeded, so status
        // 0 reads "BFW: 0000".
        EXPECT_EQ(GetResultInternalMessage(), string_Format("BFW: %04X", c.status));
        u8 reply[3];
        EXPECT_EQ(qmx.SendRecv(reinterpret_cast<const u8*>("abc"), 3, reply, 3), c.traffic) << std::hex << c.status;
    }
}

TEST_F(EmulatorCommandTest, RepliesThatDoNotFitAreNotAccepted)
{
    QMXInterface qmx(usb, 12);
    // The reply now names command 0x62 in answer to 0x61. It is rejected as a communication error,
    // and its status word does not reach the message.
    sim.wrongEcho[0x61] = 0x62;
    SetResult(0);
    EXPECT_EQ(qmx.SetInterface(1), qvlerr::TOOL_COMMUNICATION);
    EXPECT_EQ(GetResultInternalMessage(), "");

    usb.failSend = true;
    EXPECT_FALSE(command.SetUSBT(1, &status));
    // A failed transfer leaves status at 0, the same as success, so callers must check the
    // returned bool before trusting the status.
    EXPECT_EQ(status, 0);
    usb.failSend = false;

    // A status word of no code of its own takes the command's default.
    sim.level = 0;
    sim.wrongEcho.clear();
    EXPECT_EQ(qmx.SetInterface(1), qvlerr::TOOL_INITIALIZE);
}

TEST_F(EmulatorCommandTest, InformationRecordConvertsVoltagesByForm)
{
    sim.revision = 3;
    sim.firmwareVersion = 0x01020304;
    sim.fpgaConfigured = true;
    sim.fpgaVersion = 0x0806;
    // Voltages are in hundredths of a volt. In the first form 925 gives 925 * 330 / 4096 * 2,
    // about 149. In the second the reading sits in the upper ten bits, hence the shift by 6: a bus
    // value of 600 gives 600 * 330 / 1024 * 80 / 47, about 329. A target at 149 counts as powered
    // and one at 148 does not.
    const struct {
        bool veska;
        u16 rawBus, rawTarget;
        u16 bus, target;
        bool powered;
    } cases[] = {
        {true, 3103, 925, 500, 149, true},  // 4096 steps of 3.3 V, halved
        {true, 3103, 918, 500, 148, false},
        {false, 600 << 6, 232 << 6, 329, 150, true},  // 1024 steps, the bus over 80/47
        {false, 0, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        sim.rawBusVoltage = c.rawBus;
        sim.rawTargetVoltage = c.rawTarget;
        EINFData e;
        ASSERT_TRUE(c.veska ? command.GetEINF_Veska(&e, &status) : command.GetEINF_Noxa(&e, &status));
        EXPECT_EQ(e.busVoltage, c.bus);
        EXPECT_EQ(e.targetVoltage, c.target);
        EXPECT_EQ(e.targetPowered, c.powered);
        EXPECT_EQ(e.revision, 3);
        EXPECT_EQ(e.firmwareVersion, 0x01020304u);
        EXPECT_TRUE(e.fpgaConfigured);
        EXPECT_EQ(e.fpgaVersion, 0x0806);
    }
}

TEST_F(EmulatorCommandTest, FrameExchangeTakesItsStatusFromBehindTheData)
{
    // Each reply byte is the length of the frame received, so four bytes of 5 prove that the whole
    // frame arrived and the whole reply came back.
    sim.targetReply = [](const Bytes& sent, u16 n) { return Bytes(n, static_cast<u8>(sent.size())); };
    u8 reply[4] = {};
    const u8 frame[5] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(command.SendRecv(frame, 5, reply, 4, &status));
    EXPECT_EQ(Bytes(reply, reply + 4), Bytes(4, 5));
    EXPECT_EQ(sim.targetFrames.back(), Bytes(frame, frame + 5));

    sim.statusFor[0x68] = 0x3053;
    // True means only that the transfer worked; the target's error is in the status, which is
    // delivered even when no reply data is wanted.
    ASSERT_TRUE(command.SendRecv(frame, 5, nullptr, 0, &status));  // a 6-byte reply
    EXPECT_EQ(status, 0x3053);
}

TEST_F(EmulatorCommandTest, BurstReportsWhetherTheEmulatorStopped)
{
    const Bytes ok = {0x06};
    int frames = 0;
    int failAt = -1;
    // Frames are counted from 0, so failAt = 1 makes the second one answer 0x15, and -1 matches
    // none.
    sim.targetReply = [&](const Bytes&, u16) { return frames++ == failAt ? Bytes{0x15} : ok; };
    Bytes block(3 * 1030);
    // The values wrap every 256 bytes. As 1030 is not a multiple of 256, the second frame starts
    // with 6 and not 0, so a frame cut at the wrong offset would be noticed.
    std::iota(block.begin(), block.end(), 0);
    u8 reply = 0;
    bool stopped = true;
    ASSERT_TRUE(command.SendRecvBurst(block.data(), static_cast<u32>(block.size()), &reply, 1, 1030, ok.data(),
                                      &stopped, &status));
    EXPECT_FALSE(stopped);
    EXPECT_EQ(sim.targetFrames.size(), 3u);
    EXPECT_EQ(sim.targetFrames[1], Bytes(block.begin() + 1030, block.begin() + 2060));

    frames = 0;
    failAt = 1;
    ASSERT_TRUE(command.SendRecvBurst(block.data(), static_cast<u32>(block.size()), &reply, 1, 1030, ok.data(),
                                      &stopped, &status));
    // On a stop the call still returns true, and the reply handed back is the one that did not
    // match.
    EXPECT_TRUE(stopped);
    EXPECT_EQ(reply, 0x15);
}

// The refused announcement is the only request logged: the three data bytes are not sent, and the
// caller learns of the refusal from the status alone.
TEST_F(EmulatorCommandTest, MonitorBlockFollowsOnlyAnAcceptedAnnouncement)
{
    const u8 data[3] = {7, 8, 9};
    sim.statusFor[0x1C] = 0x0201;
    EXPECT_TRUE(command.MONPPRG_Send(0x100, 3, data, &status));
    EXPECT_EQ(status, 0x0201);
    ASSERT_EQ(sim.log.size(), 1u);
    EXPECT_EQ(sim.log[0].bytes, (Bytes{0x28, 0x1C, 0x00, 0x00}));
}

TEST_F(EmulatorCommandTest, NoxaMonitorDownloadEndsWithATrailerThatZeroesTheSum)
{
    QMXInterface qmx(usb, 10);
    sim.level = 0;
    sim.expectedMonitorId = 0x4E5841FF;
    sim.checksumDownload = true;
    sim.checksumSeed = 0x10;
    ASSERT_EQ(qmx.MONPPRG_Open("tolvurin.s"), 0u);
    const u8 block[2] = {0x20, 0x05};  // sums to 0x25
    ASSERT_EQ(qmx.MONPPRG_Send(0x30000, 2, block), 0u);
    EXPECT_EQ(qmx.MONPPRG_Close(), 0u);
    // The trailer makes up the sum: seed 0x10, block 0x25 and trailer bytes FF + FF + FF + CE =
    // 0x3CB add up to 0x400, whose low byte is zero.
    EXPECT_EQ(sim.WordAt(0x3FFFC), 0xFFFFFFCEu);
    EXPECT_FALSE(sim.checksumFailed);

    // The emulator's failure flag after the download fails it, with no detail.
    ASSERT_EQ(qmx.MONPPRG_Open("tolvurin.s"), 0u);
    // Changing the seed after the open puts the simulator's sum off by one, so the trailer does
    // not bring it to zero and the close fails.
    sim.checksumSeed = 0x11;
    ASSERT_EQ(qmx.MONPPRG_Send(0x30000, 2, block), 0u);
    EXPECT_EQ(qmx.MONPPRG_Close(), qvlerr::TOOL_FIRMWARE_UPDATE);
    EXPECT_EQ(GetResultInternalMessage(), "");
}

TEST_F(EmulatorCommandTest, MemoryAccessGoesInBoundedPieces)
{
    QMXInterface qmx(usb, 12);
    Bytes data(5000);
    std::iota(data.begin(), data.end(), 0);
    ASSERT_EQ(qmx.CPU_W(5000, 0x1000, data.data()), 0u);
    EXPECT_EQ(sim.Count(0xD1), 2u);  // 4096 + 904
    Bytes back(5000);
    ASSERT_EQ(qmx.CPU_R(5000, 0x1000, back.data()), 0u);
    EXPECT_EQ(sim.Count(0xD0), 3u);  // 2048 + 2048 + 904
    EXPECT_EQ(back, data);
    EXPECT_EQ(GetResultInternalMessage(), "");

    QMXInterface noxa(usb, 11);
    // Cleared so that the two writes above are not counted again. This interface takes three
    // writes for the same 5000 bytes, so its limit per write is below 4096.
    sim.log.clear();
    ASSERT_EQ(noxa.CPU_W(5000, 0x1000, data.data()), 0u);
    EXPECT_EQ(sim.Count(0xD1), 3u);
}

}  // namespace
