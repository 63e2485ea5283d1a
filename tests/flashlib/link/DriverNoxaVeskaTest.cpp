/*
 * Runs the USB emulator link against a simulated emulator behind a fake libusb. A test attaches an
 * emulator whose firmware and FPGA design count as current, changes the simulator's state to set
 * up a fault or an older version, opens a link and then reads the commands and data the simulator
 * logged. The simulator stays shared with the fake after attaching, so changes made later still
 * take effect. Expected firmware contents are produced by srec_cat from the carried image files,
 * independently of the driver's own reading of them.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "api/core/Result.h"
#include "api/core/Utility.h"
#include "fakes/FakeClock.h"
#include "fakes/libusb/FakeLibusb.h"
#include "link/AbstractDriver.h"
#include "link/Driver_NoxaVeska.h"
#include "link/UsbIds.h"

namespace {

using Bytes = std::vector<u8>;

Bytes ReadFile(const std::string& path)
{
    // A file that cannot be opened yields an empty vector, not an error, so callers notice it
    // through a size or content check.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes of a carried S-record image over first..last, gaps as 0xFF, as srec_cat makes them.
Bytes ImageRange(const std::string& name, u32 first, u32 last)
{
    // The process id keeps test processes that run at the same time from overwriting each other's
    // file.
    const std::string out = testing::TempDir() + string_Format("range-%d.bin", static_cast<int>(getpid()));
    // srec_cat ranges exclude their end, hence last + 1, computed in 64 bits so that a range
    // ending at 0xFFFFFFFF would not wrap to 0. The negative offset moves the first address to 0;
    // without it the binary file would begin with a huge gap.
    const std::string command = string_Format(
        "srec_cat '%s/%s' -fill 0xFF 0x%X 0x%llX -crop 0x%X 0x%llX -offset -0x%X -o '%s' -binary", INTERNAL_IMAGE_DIR,
        name.c_str(), first, static_cast<unsigned long long>(last) + 1, first,
        static_cast<unsigned long long>(last) + 1, first, out.c_str());
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    Bytes bytes = ReadFile(out);
    std::remove(out.c_str());
    return bytes;
}

u32 Be32(const Bytes& b, size_t at)
{
    // Too few bytes, for example after a failed srec_cat run, give 0 instead of a read past the
    // end.
    if (b.size() < at + 4) return 0;
    // Each byte is widened to u32 before shifting, because a byte of 0x80 or more shifted by 24
    // would not fit a signed int.
    return u32{b[at]} << 24 | u32{b[at + 1]} << 16 | u32{b[at + 2]} << 8 | b[at + 3];
}

// The address range is inclusive and covers the firmware image; its first four bytes double as the
// version number.
struct Emulator {
    u32 tool;
    u16 productId;
    const char* bootImage;
    u32 first, last;
};

// 0xFFF68000 to 0xFFF87FFF is 0x20000 bytes, the size the update tests expect. The Lite range
// starts right behind it and is 0x18000 bytes long.
const Emulator VESKA{12, USB_PRODUCT_ID_VESKA, "BfwVeskaQVL.s", 0xFFF68000, 0xFFF87FFF};
const Emulator VESKA_LITE{13, USB_PRODUCT_ID_VESKA_LITE, "BfwVeskaLQVL.s", 0xFFF88000, 0xFFF9FFFF};

class DriverNoxaVeskaTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without the
    // fake library in place.
    void SetUp() override { ASSERT_TRUE(fake.IsLoaded()); }

    // An emulator whose firmware and FPGA design are current.
    void Attach(const Emulator& e, const char* serial = "VK 000123")
    {
        emulator = e;
        sim.emulatorType = static_cast<u8>(e.tool);
        sim.versionAddress = e.first;
        sim.expectedMonitorId = e.tool == 12 ? 0x564BFFFF : 0x564B4CFF;
        // The current version is taken from the image itself, big-endian, so replacing the carried
        // image needs no change here. Tests that want an older emulator must override this after
        // Attach, not before.
        sim.firmwareVersion = Be32(ImageRange(e.bootImage, e.first, e.first + 3), 0);
        sim.fpgaConfigured = e.tool == 12;
        sim.fpgaVersion = e.tool == 12 ? 0x0806 : 0;
        fake.AddEmulator(FakeLibusb::Device(USB_VENDOR_ID, e.productId, serial), sim);
    }

    std::unique_ptr<AbstractDriver> OpenLink(u32 protocol = 1, u32 interfaceType = 2, u32 flags = 0,
                                             u32 expected = 0)
    {
        // The link is returned even when Open was expected to fail, so a test can still query it.
        // The tool number comes from the last Attach.
        std::unique_ptr<AbstractDriver> link(AbstractDriver::CreateDriver(emulator.tool, protocol, nullptr));
        EXPECT_EQ(link->Open("", interfaceType, flags), expected);
        return link;
    }

    void PowerTarget() { sim.rawTargetVoltage = 4000; }  // about 6.4 V in the Veska form

    FakeClock clock;
    FakeLibusb fake;
    EmulatorSim sim;
    Emulator emulator = VESKA;
};

TEST_F(DriverNoxaVeskaTest, CurrentEmulatorOpensWithoutADownload)
{
    Attach(VESKA);
    auto link = OpenLink(3, 1);
    // The exact list also proves what is absent: neither 0xD1 nor 0x02, the commands that the
    // update tests look for.
    EXPECT_EQ(sim.Codes(), (Bytes{0x06, 0x1D, 0x6B, 0x00, 0x1D, 0x67}));
    EXPECT_EQ(sim.usbt, 0x10000u);
    EXPECT_EQ(sim.timeoutMs, 5000u);
    EXPECT_EQ(sim.level, 2);
    EXPECT_EQ(sim.modes[4], 1u);  // protocols 3, 4, 8 and 10 drive the reset line
    // The USB transfers are given twice the 5000 that the emulator itself holds as its timeout.
    EXPECT_EQ(fake.Counters().lastTimeout, 10000u);

    tag_QVL_CommStatus status;
    ASSERT_EQ(link->GetCommStatus(&status), 0u);
    // The serial number was attached as "VK 000123"; the link reports it without the leading part.
    EXPECT_STREQ(status.name, "000123");
    EXPECT_EQ(status.firmwareVersion, sim.firmwareVersion);
    EXPECT_EQ(status.busVoltage, 500);

    sim.log.clear();
    EXPECT_EQ(link->Close(0), 0u);
    EXPECT_EQ(sim.Codes(), (Bytes{0x64, 0x1D, 0xEE}));
    // Bit 0x400 is the reset pin, so closing with type 0 leaves the reset line driven while the
    // target power is off.
    EXPECT_EQ(sim.portDrive, 0x400);
    EXPECT_EQ(sim.level, 0);
    EXPECT_EQ(sim.powerOn, 0);
    EXPECT_EQ(fake.Counters().claimed, 0);
}

TEST_F(DriverNoxaVeskaTest, OlderFirmwareIsRewrittenWithTheCarriedImage)
{
    Attach(VESKA);
    // Kept before the version is lowered, to compare with what the emulator reports once it has
    // been rewritten.
    const u32 current = sim.firmwareVersion;
    sim.firmwareVersion = 0x01000000;
    sim.fpgaVersion = 0x0805;
    auto link = OpenLink();

    const Bytes expected = ImageRange("BfwVeskaQVL.s", VESKA.first, VESKA.last);
    ASSERT_EQ(expected.size(), 0x20000u);
    EXPECT_EQ(sim.monitorFirstAddress, VESKA.first);
    EXPECT_EQ(sim.monitorBlocks, expected);
    EXPECT_EQ(sim.firmwareVersion, current);
    EXPECT_GT(sim.Count(0xD1), 0u);  // the monitor program went into emulator memory first

    // The FPGA design: the configuration data behind the bitstream header, in one request.
    const Bytes design = ReadFile(std::string(INTERNAL_IMAGE_DIR) + "/veska_prg.bit");
    ASSERT_GT(sim.fpgaData.size(), 0u);
    // Takes as many bytes from the end of the file as were sent, so the check holds whatever the
    // length of the header, and fails if the data was cut short at the end.
    EXPECT_EQ(sim.fpgaData, Bytes(design.end() - static_cast<long>(sim.fpgaData.size()), design.end()));
    EXPECT_EQ(sim.fpgaData.size() % 4, 0u);
    // The design may go out as one request, but no single USB transfer may exceed 4096 bytes.
    EXPECT_EQ(fake.Counters().largestOut, 4096);

    tag_QVL_CommStatus status;
    ASSERT_EQ(link->GetCommStatus(&status), 0u);
    // The status keeps both versions: the one found when opening and the one running after the
    // update.
    EXPECT_EQ(status.firmwareVersionAtOpen, 0x01000000u);
    EXPECT_EQ(status.firmwareVersion, current);
}

TEST_F(DriverNoxaVeskaTest, ForceFlagRewritesACurrentEmulator)
{
    Attach(VESKA);
    // Both versions are current here, so the flag alone causes the rewriting.
    auto link = OpenLink(1, 2, LINK_OPEN_FORCE_FIRMWARE_UPDATE);
    EXPECT_EQ(sim.monitorBlocks.size(), 0x20000u);
    EXPECT_EQ(sim.Count(0x02), 2u);  // the FPGA design too
}

TEST_F(DriverNoxaVeskaTest, VeskaLiteVariantByteSelectsItsImages)
{
    const struct {
        u8 variant;
        const char* image;
    } cases[] = {{'2', "BfwVeskaOBMQVL.s"}, {'1', "BfwVeskaLQVL.s"}, {0xFF, "BfwVeskaLQVL.s"}};
    for (const auto& c : cases) {
        // Starts each case without the device and the recorded blocks of the case before. The
        // order below matters as well: Attach stores the current version, which is then replaced
        // by 0 to provoke an update.
        fake.reset();
        sim = EmulatorSim();
        Attach(VESKA_LITE);
        sim.firmwareVersion = 0;
        // '2' selects the second image, '1' the standard one, and 0xFF, which is neither digit,
        // also ends up with the standard one. Both images are compared over the same address
        // range.
        sim.memory[0xFFFE8006] = c.variant;
        auto link = OpenLink();
        EXPECT_EQ(sim.monitorBlocks, ImageRange(c.image, VESKA_LITE.first, VESKA_LITE.last)) << c.image;
        EXPECT_EQ(sim.Count(0x02), 0u);  // no FPGA design on a Veska Lite
    }
}

TEST_F(DriverNoxaVeskaTest, FailedUpdateClosesTheLinkAndKeepsItsCode)
{
    Attach(VESKA);
    sim.firmwareVersion = 0;
    // Corrupting what is read back makes the update fail, and the link has to release the USB
    // interface on that path too.
    sim.corruptReads = true;
    OpenLink(1, 2, 0, qvlerr::TOOL_FIRMWARE_UPDATE);
    EXPECT_EQ(GetResult(), qvlerr::TOOL_FIRMWARE_UPDATE);
    EXPECT_EQ(GetResultInternalMessage(), "Code: E300010A");
    EXPECT_EQ(fake.Counters().claimed, 0);

    // Recording that was off before stays off.
    sim.level = 0;
    sim.firmwareVersion = 0;
    EnableLastError(false);
    OpenLink(1, 2, 0, qvlerr::TOOL_FIRMWARE_UPDATE);
    // EnableLastError returns the previous setting, so false here means the failed Open did not
    // switch recording on. The same call switches it on again.
    EXPECT_FALSE(EnableLastError(true));
}

TEST_F(DriverNoxaVeskaTest, OpenFailuresOfTheEmulator)
{
    Attach(VESKA);
    const struct {
        // Runs after the reset at the top of the loop and puts one fault into the simulator. In
        // the last row the old design version is needed as well, since command 0x02, whose status
        // is faulty, is sent only when the design is written.
        std::function<void()> arrange;
        u32 result;
        const char* detail;
    } cases[] = {
        {[&] { sim.revision = 1; }, qvlerr::TOOL_NOT_SUPPORTED, ""},
        {[&] { sim.statusFor[0x00] = 0x0F00; }, qvlerr::TOOL_INITIALIZE, "BFW: 0F00"},
        {[&] { sim.wrongEcho[0x1D] = 0x1E; }, qvlerr::TOOL_INITIALIZE, "BFW_MODE_PRG"},
        {[&] { sim.fpgaVersion = 1; sim.statusFor[0x02] = 0x0F01; }, qvlerr::TOOL_INITIALIZE, "Code: E3000206"},
    };
    for (const auto& c : cases) {
        // The simulator keeps the fault of the previous round, so the good state is restored
        // before the next one is arranged.
        sim.revision = 2;
        sim.statusFor.clear();
        sim.wrongEcho.clear();
        sim.fpgaVersion = 0x0806;
        c.arrange();
        OpenLink(1, 2, 0, c.result);
        EXPECT_EQ(GetResultInternalMessage(), c.detail);
        EXPECT_EQ(fake.Counters().claimed, 0);
    }
    sim.wrongEcho.clear();
    sim.statusFor.clear();
    sim.fpgaVersion = 0x0806;
    // This fault has its own Open call because command 0x67 belongs to the reset-drive protocols;
    // the protocol 1 used in the loop would not reach it.
    sim.statusFor[0x67] = 0x0F02;
    OpenLink(4, 1, 0, qvlerr::TOOL_INITIALIZE);
    EXPECT_EQ(GetResultInternalMessage(), "MODE_RESET_DRIVE");
}

TEST_F(DriverNoxaVeskaTest, InterfaceCodeFollowsProtocolAndInterface)
{
    Attach(VESKA);
    const struct {
        u32 protocol, interfaceType;
        u32 result;
        // The code depends on both inputs: interface 3 gives 19 with protocol 2 but 80 with
        // protocol 21. Protocol 1 is accepted with interface 5 and refused with interface 1.
        u16 code;
    } cases[] = {
        {7, 10, 0, 64}, {1, 5, 0, 20}, {2, 3, 0, 19}, {21, 3, 0, 80}, {8, 1, 0, 22},
        {9, 2, qvlerr::TOOL_CONFIG_NOT_SUPPORTED, 0}, {1, 1, qvlerr::TOOL_CONFIG_NOT_SUPPORTED, 0},
    };
    for (const auto& c : cases) {
        sim.log.clear();
        auto link = OpenLink(c.protocol, c.interfaceType, 0, c.result);
        EXPECT_EQ(link->GetInterfaceType(), c.interfaceType);
        if (c.result != 0) {
            // An unsupported combination is refused before any command goes to the emulator.
            EXPECT_TRUE(sim.log.empty());
            continue;
        }
        ASSERT_EQ(link->EnableCommPort(true), 0u);
        // Open only settles which code to use; the emulator gets it when traffic is enabled, and
        // goes back to 0 when it is disabled.
        EXPECT_EQ(sim.interfaceCode, c.code);
        ASSERT_EQ(link->EnableCommPort(false), 0u);
        EXPECT_EQ(sim.interfaceCode, 0);
    }

    // Nothing opened: the link still answers its type.
    std::unique_ptr<AbstractDriver> quiet(AbstractDriver::CreateDriver(13, 1, nullptr));
    EXPECT_EQ(quiet->Open("", 2, OPEN_FLAG_NOTHING), 0u);
    EXPECT_EQ(quiet->GetType(), 13u);
    tag_QVL_CommStatus status;
    EXPECT_EQ(quiet->GetCommStatus(&status), qvlerr::INVALID_STATE);
}

TEST_F(DriverNoxaVeskaTest, BaudRatesBecomeDivisorsOfTheEmulatorClock)
{
    Attach(VESKA);
    auto link = OpenLink(1, 5);
    // No single clock divided by the rate gives these values: 118 x 1000000 and 59 x 2000000 are
    // both 118 million, while 1042 x 115200 is about 120 million. A plain division in the driver
    // would therefore fail some rows.
    const struct {
        u32 rate, divisor;
    } cases[] = {{1000000, 118}, {2000000, 59}, {115200, 1042}};
    for (const auto& c : cases) {
        ASSERT_EQ(link->SetBaudrate(c.rate), 0u) << c.rate;
        EXPECT_EQ(sim.baudDivisor, c.divisor) << c.rate;
    }
    EXPECT_EQ(link->SetBaudrate(20000000), qvlerr::BAUDRATE_NOT_SUPPORTED);

    const struct {
        u32 tool, interfaceType, rate;
        bool supported;
    } support[] = {
        {13, 2, 115200, true},    // 3 MHz / 26 is 0.16 % off
        {13, 2, 1400000, false},  // 3 MHz / 2 is 7 % off
        {13, 2, 9599, false},
        {12, 10, 24000000, true},
        {12, 10, 99999, false},
        {10, 10, 1000000, false},  // no debug-port rates
        {10, 2, 1000000, true},
    };
    for (const auto& s : support) {
        // Interface 10 is paired with protocol 7, the combination accepted in the interface table
        // above; the other rows use protocol 1.
        Driver_NoxaVeska probe(s.tool, s.interfaceType == 10 ? 7 : 1);
        // Opening without a device is enough, because the answer depends on tool and interface.
        // That allows rows for tools that are not attached.
        ASSERT_EQ(probe.Open("", s.interfaceType, OPEN_FLAG_NOTHING), 0u);
        EXPECT_EQ(probe.IsSupportedBaudrate(s.rate), s.supported) << s.tool << " " << s.rate;
    }
}

TEST_F(DriverNoxaVeskaTest, TargetPowerFromTheEmulator)
{
    Attach(VESKA);
    auto link = OpenLink(3, 1);
    // The simulated target has no voltage of its own yet. Once PowerTarget has given it one, the
    // same request is refused, whereas switching off with 0 still works.
    ASSERT_EQ(link->SetPowerSupply(330), 0u);
    EXPECT_EQ(sim.powerOn, 1);
    EXPECT_EQ(sim.powerVoltage, 330);
    EXPECT_EQ(sim.log.back().bytes.back(), 1);  // the power flag of protocol 3
    EXPECT_EQ(link->SetPowerSupply(100), qvlerr::VOLTAGE_NOT_SUPPORTED);

    PowerTarget();
    EXPECT_EQ(link->SetPowerSupply(330), qvlerr::POWER_ALREADY_SUPPLIED);
    ASSERT_EQ(link->SetPowerSupply(0), 0u);
    EXPECT_EQ(sim.powerOn, 0);
}

TEST_F(DriverNoxaVeskaTest, VeskaLitePowerLevels)
{
    Attach(VESKA_LITE);
    auto link = OpenLink();
    ASSERT_EQ(link->SetPowerSupply(330), 0u);
    EXPECT_EQ(sim.log.back().bytes, (Bytes{0x28, 0x0C, 1, 1}));
    // The Lite accepts 330 as the other emulator does, but not 500.
    EXPECT_EQ(link->SetPowerSupply(500), qvlerr::VOLTAGE_NOT_SUPPORTED);
}

TEST_F(DriverNoxaVeskaTest, TargetTrafficNeedsTheInterfaceSwitchedOn)
{
    Attach(VESKA);
    // Answers with as many bytes as were asked for, each one more than the first byte sent: a
    // frame starting with 0x10 gets 0x11, and the burst of 0x20 bytes gets 0x21.
    sim.targetReply = [](const Bytes& sent, u16 n) { return Bytes(n, static_cast<u8>(sent[0] + 1)); };
    auto link = OpenLink();
    const u8 frame[4] = {0x10, 0x01, 0x02, 0x03};
    u8 reply[2] = {};
    EXPECT_EQ(link->SendRecv(frame, 4, reply, 2), qvlerr::INVALID_STATE);
    ASSERT_EQ(link->EnableCommPort(true), 0u);
    ASSERT_EQ(link->SendRecv(frame, 4, reply, 2), 0u);
    EXPECT_EQ(sim.targetFrames.back(), Bytes(frame, frame + 4));
    EXPECT_EQ(reply[1], 0x11);
    // One more than a 16-bit length can hold.
    EXPECT_EQ(link->SendRecv(frame, 0x10000, reply, 2), qvlerr::INVALID_ARGUMENT);

    // A burst that got the expected answer for every frame reports no reply.
    Bytes block(2 * 1030, 0x20);
    const u8 ack = 0x21;
    u8 answer = 0;
    // Goes in as the room for a reply and comes out as the length received, so it must be set
    // again before each burst.
    u32 length = 1;
    ASSERT_EQ(link->SendRecvBurst(block.data(), static_cast<u32>(block.size()), &answer, &length, 1030, &ack), 0u);
    EXPECT_EQ(length, 0u);
    // Differs from the 0x21 the target sends, so the burst delivers that unexpected answer to the
    // caller with length 1.
    const u8 other = 0x06;
    length = 1;
    ASSERT_EQ(link->SendRecvBurst(block.data(), static_cast<u32>(block.size()), &answer, &length, 1030, &other), 0u);
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(answer, 0x21);
    length = 256;
    EXPECT_EQ(link->SendRecvBurst(block.data(), 4, &answer, &length, 1030, &other), qvlerr::INVALID_ARGUMENT);

    // An invalid close type changes nothing; traffic stays enabled, as the exchange below shows.
    EXPECT_EQ(link->Close(4), qvlerr::INVALID_ARGUMENT);
    ASSERT_EQ(link->SendRecv(frame, 4, reply, 2), 0u);  // still open
}

TEST_F(DriverNoxaVeskaTest, ABurstThatDidNotStopLeavesNoReplyLengthWhateverItsResult)
{
    Attach(VESKA);
    auto link = OpenLink();
    ASSERT_EQ(link->EnableCommPort(true), 0u);
    const Bytes block(2 * 1030, 0x20);
    const u8 expected = 0x20;  // the simulated target answers each frame with what it expects
    const struct {
        const char* what;
        std::function<void()> arrange;
        u32 result;
    } cases[] = {
        {"every answer as expected", [] {}, 0},
        {"emulator status", [&] { sim.statusFor[0x69] = 0x3052; }, qvlerr::TIMEOUT},
        {"reply not accepted", [&] { sim.wrongEcho[0x69] = 0x6A; }, qvlerr::TOOL_COMMUNICATION},
    };
    for (const auto& c : cases) {
        sim.statusFor.clear();
        sim.wrongEcho.clear();
        c.arrange();
        u8 answer = 0;
        // Starts at 1 so that the 0 checked below has to be written by the call, on the failing
        // paths as well.
        u32 length = 1;
        EXPECT_EQ(link->SendRecvBurst(block.data(), static_cast<u32>(block.size()), &answer, &length, 1030, &expected),
                  c.result)
            << c.what;
        EXPECT_EQ(length, 0u) << c.what;
    }
}

TEST_F(DriverNoxaVeskaTest, PinsAndResetLineThroughThePinMap)
{
    Attach(VESKA);
    auto link = OpenLink();
    // The first argument holds levels, the second enables, both by logical pin number. The request
    // carries translated port bits, and GetIO has to translate them back to the same two values.
    ASSERT_EQ(link->SetIO(0b100011, 0b000001), 0u);
    EXPECT_EQ(sim.log.back().bytes, (Bytes{0x28, 0x64, 0x01, 0x37, 0x00, 0x04, 0x00, 0x16}));
    u32 levels = 0, enables = 0;
    ASSERT_EQ(link->GetIO(&levels, &enables), 0u);
    EXPECT_EQ(levels, 0b100011u);
    EXPECT_EQ(enables, 0b000001u);

    // Level 2 means the line is released: the drive goes off. Levels 0 and 1 drive it, and
    // GetReset reports 2 again when the drive bit is clear.
    ASSERT_EQ(link->SetReset(2), 0u);
    EXPECT_EQ(sim.resetDrive, 0);
    ASSERT_EQ(link->SetReset(0), 0u);
    EXPECT_EQ(sim.resetDrive, 1);
    EXPECT_EQ(sim.resetLevel, 0);

    u8 reset = 9;
    sim.portDrive = 0;
    ASSERT_EQ(link->GetReset(&reset), 0u);
    EXPECT_EQ(reset, 2);
    sim.portDrive = 0x400;
    sim.portLevel = 0x400;
    ASSERT_EQ(link->GetReset(&reset), 0u);
    EXPECT_EQ(reset, 1);

    PowerTarget();
    sim.portInput = 0x400 | 0x020;  // reset high, logical pin 3
    tag_QVL_TargetStatus target;
    ASSERT_EQ(link->GetTargetStatus(&target), 0u);
    EXPECT_EQ(target.resetLevel, 1);
    EXPECT_EQ(target.pinLevels, 0b001000u);
    EXPECT_GT(target.targetVoltage, 148);

    const u16 words[2] = {0x1234, 0x5678};
    sim.rawTargetVoltage = 0;
    EXPECT_EQ(link->RunModeEntry(2, words), qvlerr::NO_TARGET_POWER);
    PowerTarget();
    // The words arrive at the emulator unchanged, whereas the serial link carries out the steps
    // itself. Target power is checked first, as the refusal above shows.
    ASSERT_EQ(link->RunModeEntry(2, words), 0u);
    EXPECT_EQ(sim.modeEntry, (std::vector<u16>{0x1234, 0x5678}));
}

TEST_F(DriverNoxaVeskaTest, DebugPortAndMemoryThroughTheEmulator)
{
    Attach(VESKA);
    auto link = OpenLink(7, 10);
    EXPECT_EQ(link->SetupSWD(4000000), qvlerr::NO_TARGET_POWER);
    PowerTarget();
    ASSERT_EQ(link->SetupSWD(4000000), 0u);
    EXPECT_TRUE(sim.swd);
    // 4 MHz corresponds to divisor 30, a ratio of 120 million.
    EXPECT_EQ(sim.baudDivisor, 30u);

    ASSERT_EQ(link->WriteAPDP(0x08, false, 0xF0), 0u);
    // The byte address 0x08 becomes register index 2, one register for each four bytes.
    EXPECT_EQ(sim.apdp[2], 0xF0u);  // register index, not address
    u32 value = 0;
    ASSERT_EQ(link->ReadAPDP(0x08, false, &value), 0u);
    EXPECT_EQ(value, 0xF0u);

    ASSERT_EQ(link->WriteMemory32(0x20000000, 0x11223344), 0u);
    EXPECT_EQ(sim.target[0x20000000], 0x44);
    EXPECT_EQ(sim.target[0x20000003], 0x11);
    ASSERT_EQ(link->ReadMemory32(0x20000000, &value), 0u);
    EXPECT_EQ(value, 0x11223344u);
    u8 bytes[8] = {};
    // One case each for an address that is not a multiple of four, a length that is not, and a
    // length of zero.
    for (const auto& bad : {std::pair<u32, u32>{0x20000002, 4}, {0x20000000, 6}, {0x20000000, 0}}) {
        EXPECT_EQ(link->ReadMemory(bad.first, bad.second, bytes), qvlerr::INVALID_ARGUMENT);
    }

    // Releasing is cleanup: even when its own command fails, the error recorded before must
    // survive, and the emulator still leaves the debug mode.
    SetResult(qvlerr::TIMEOUT);
    sim.statusFor[0x70] = 0x3053;
    link->ReleaseSWD();
    EXPECT_EQ(GetResult(), qvlerr::TIMEOUT);
    EXPECT_FALSE(sim.swd);
}

TEST_F(DriverNoxaVeskaTest, ListingAndToolsWithoutATransport)
{
    Attach(VESKA, "VK 000123");
    fake.AddEmulator(FakeLibusb::Device(USB_VENDOR_ID, USB_PRODUCT_ID_VESKA, "VK 000999"), sim);
    tag_QVL_CommListInfo records[2];
    u32 count = 0;
    ASSERT_TRUE(AbstractDriver::GetCommList(12, 2, records, &count));
    EXPECT_EQ(count, 2u);
    EXPECT_STREQ(records[1].name, "000999");
    // Both attached devices carry the product id of tool 12, so the listing for tool 13 succeeds
    // with a count of 0.
    ASSERT_TRUE(AbstractDriver::GetCommList(13, 2, records, &count));
    EXPECT_EQ(count, 0u);

    for (u32 tool : {10u, 11u}) {
        std::unique_ptr<AbstractDriver> link(AbstractDriver::CreateDriver(tool, 1, nullptr));
        // These tool numbers can be created but not opened; the failure appears at Open, not as a
        // null link from the factory.
        EXPECT_EQ(link->Open("", 2, 0), qvlerr::FATAL);
    }
}

}  // namespace
