/*
 * Plays emulators and USB-boot devices through a fake libusb and drives the exported list, open,
 * exchange and close functions against them. A device has to be registered with the fake before
 * the list call, because listing supplies the name that open then takes. The simulated device
 * records the codes, memory blocks and frames it receives, and the tests judge the library by
 * those records as well as by return codes. A failed open returns null and leaves its reason in
 * the last error.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fakes/libusb/FakeLibusb.h"
#include "flashlib/libqvl/QvlLibrary.h"
#include "link/UsbIds.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t VESKA = 0xFFF68000;
// Inclusive end, unlike the exclusive 0xFFF88000 given to srec_cat: 0xFFF87FFF - 0xFFF68000 + 1
// gives 0x20000 bytes.
constexpr uint32_t VESKA_LAST = 0xFFF87FFF;

// The boot-firmware image over its update range, as srec_cat reads it.
Bytes BootFirmwareRange()
{
    // The process id keeps test programs running at the same time from overwriting each other's
    // range file.
    const std::string out = testing::TempDir() + "exports-range-" + std::to_string(getpid()) + ".bin";
    // The fill comes first so that gaps in the image read as 0xFF, and the crop then drops what
    // lies outside the range. The negative offset moves 0xFFF68000 to file position 0; without it
    // the binary output would be padded up to that address.
    const std::string command = std::string("srec_cat '") + INTERNAL_IMAGE_DIR +
                                "/BfwVeskaQVL.s' -fill 0xFF 0xFFF68000 0xFFF88000 -crop 0xFFF68000 0xFFF88000 "
                                "-offset -0xFFF68000 -o '" + out + "' -binary";
    // EXPECT is used because an ASSERT cannot return from a function that has a return value. If
    // no file was produced, the stream yields an empty vector.
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(out, std::ios::binary);
    Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::remove(out.c_str());
    return bytes;
}

// Emulator and USB-boot sessions through the built library, over the libusb
// stand-in that sits beside this program.
class EmulatorExportsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(lib.IsLoaded()) << dlerror();
        ASSERT_TRUE(fake.IsLoaded());
        open = QVL_FN(lib, QVL_Open);
        close = QVL_FN(lib, QVL_Close);
        list = QVL_FN(lib, QVL_GetCommList);
        sendRecv = QVL_FN(lib, QVL_DrvSendRecv);
        drvConfig = QVL_FN(lib, QVL_SetDrvConfig);
        lastError = QVL_FN(lib, QVL_GetLastError);
    }

    FakeLibusb fake;
    QvlLibrary lib;
    EmulatorSim sim;
    UsbBootPipe pipe;
    decltype(&QVL_Open) open = nullptr;
    decltype(&QVL_Close) close = nullptr;
    decltype(&QVL_GetCommList) list = nullptr;
    decltype(&QVL_DrvSendRecv) sendRecv = nullptr;
    decltype(&QVL_SetDrvConfig) drvConfig = nullptr;
    decltype(&QVL_GetLastError) lastError = nullptr;
};

TEST_F(EmulatorExportsTest, VeskaIsListedOpenedUpdatedAndReachesTheTarget)
{
    sim.firmwareVersion = 0x00010000;  // older than the carried boot firmware
    // Answers with n copies of the complement of the first byte sent, so a frame that starts with
    // 0x01 must come back as 0xFE.
    sim.targetReply = [](const Bytes& sent, uint16_t n) { return Bytes(n, static_cast<uint8_t>(~sent[0])); };
    fake.AddEmulator(FakeLibusb::Device(USB_VENDOR_ID, USB_PRODUCT_ID_VESKA, "VK 000123"), sim);

    tag_QVL_CommListInfo records[4];
    ASSERT_EQ(list(12, 4, records), 1u);
    // The listed name is the device's serial text without its "VK " prefix, and open below finds
    // the device by this same name.
    EXPECT_STREQ(records[0].name, "000123");

    QVL_FLASHHANDLE* session = open(1, 12, "000123", 2, 0, nullptr, nullptr);
    ASSERT_NE(session, nullptr) << std::hex << lastError();

    // Boot firmware up, monitor into emulator memory, boot firmware rewritten and
    // read back, FPGA design loaded, then the flash-programming firmware.
    const Bytes codes = sim.Codes();
    const Bytes head(codes.begin(), codes.begin() + 4);
    EXPECT_EQ(head, (Bytes{0x06, 0x1D, 0x6B, 0x00}));
    EXPECT_EQ(codes.back(), 0x1D);
    EXPECT_EQ(sim.level, 2);
    // A code that never occurs gets the index codes.size(), which nothing exceeds, so the
    // comparisons fail when 0xD1, 0x1C or 0xD0 is absent.
    auto firstOf = [&](uint8_t code) { return std::find(codes.begin(), codes.end(), code) - codes.begin(); };
    EXPECT_LT(firstOf(0xD1), firstOf(0x1C));
    EXPECT_LT(firstOf(0x1C), firstOf(0xD0));
    EXPECT_LT(firstOf(0xD0), firstOf(0x02));
    EXPECT_EQ(sim.monitorFirstAddress, VESKA);
    // The image is compared over the whole range, so the 0xFF filling between records must have
    // been sent too.
    EXPECT_EQ(sim.monitorBlocks, BootFirmwareRange());
    EXPECT_EQ(sim.monitorBlocks.size(), size_t{VESKA_LAST} - VESKA + 1);

    const uint8_t frame[3] = {0x01, 0x02, 0x03};
    uint8_t reply[2] = {};
    EXPECT_EQ(sendRecv(session, frame, 3, reply, 2), 0xE2000106u);  // interface not yet on
    // Switching the interface on is what lets the same frame through: the identical call before it
    // was refused and the one after it succeeds.
    ASSERT_EQ(drvConfig(session, 1, nullptr), 0u);
    ASSERT_EQ(sendRecv(session, frame, 3, reply, 2), 0u);
    EXPECT_EQ(sim.targetFrames.back(), Bytes(frame, frame + 3));
    EXPECT_EQ(reply[0], 0xFE);

    EXPECT_EQ(close(session, 0), 0u);
    // Closing has to take the simulator from level 2 back to 0 and leave no libusb context open.
    EXPECT_EQ(sim.level, 0);
    EXPECT_EQ(fake.Counters().contexts, 0);
}

TEST_F(EmulatorExportsTest, UsbBootListsPortNamesAndExchangesPackets)
{
    // Without a serial text the device is named by its place on the bus: bus 3 with ports 1 and 4
    // gives "port:3-1.4". portCount says how many entries of ports are valid.
    FakeUsbDeviceSpec spec = FakeLibusb::Device(USB_VENDOR_ID, USB_PRODUCT_ID_USB_BOOT, nullptr);
    spec.bus = 3;
    spec.ports[0] = 1;
    spec.ports[1] = 4;
    spec.portCount = 2;
    // Repeats the first byte sent 100 times, an answer too long for one 64-byte packet.
    pipe.answer = [](const Bytes& sent) { return Bytes(100, sent[0]); };
    fake.AddBootDevice(spec, pipe);

    tag_QVL_CommListInfo records[2];
    ASSERT_EQ(list(3, 2, records), 1u);
    EXPECT_STREQ(records[0].name, "port:3-1.4");

    QVL_FLASHHANDLE* session = open(1, 3, "port:3-1.4", 2, 0, nullptr, nullptr);
    ASSERT_NE(session, nullptr) << std::hex << lastError();
    const uint8_t byte = 0x42;
    Bytes reply(100);
    ASSERT_EQ(sendRecv(session, &byte, 1, reply.data(), 100), 0u);
    EXPECT_EQ(reply, Bytes(100, 0x42));
    EXPECT_EQ(pipe.packetsSent, 2);  // 64 + 36
    EXPECT_EQ(close(session, 0), 0u);
}

TEST_F(EmulatorExportsTest, MissingEmulatorIsReportedNotOpened)
{
    // A capacity of zero with a null array is accepted, and the count returned is still valid.
    EXPECT_EQ(list(12, 0, nullptr), 0u);
    EXPECT_EQ(open(1, 12, "", 2, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(lastError(), 0xE3000201u);
}

}  // namespace
