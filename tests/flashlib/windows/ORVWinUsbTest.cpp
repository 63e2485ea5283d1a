// The direct-boot USB link in both driver modes, over the scripted system calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "api/core/ApiConstants.h"
#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "fakes/winusb/FakeUsbSystem.h"
#include "flashlib/LastResult.h"
#include "link/AbstractDriver.h"
#include "link/UsbIds.h"
#include "windows/link/ORVWinUsb.h"
#include "windows/link/UsbDiscovery.h"
#include "windows/link/UsbEndpointWalk.h"

namespace {

// One endpoint as a row writes it: the address carries the direction in bit 7 (0x81 is IN, 0x01 is
// OUT), and the packet size is in bytes.
struct Endpoint {
    u8 address;
    u16 packetSize;
};

// A configuration with one interface holding the endpoints, in order.
std::vector<u8> Configuration(const std::vector<Endpoint>& endpoints)
{
    // Nine bytes of configuration header, then nine of interface descriptor, so the first endpoint
    // descriptor starts at offset 18. Rows that patch the bytes afterwards rely on these offsets.
    std::vector<u8> bytes = {9, 2, 0, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, static_cast<u8>(endpoints.size()), 0xFF, 0, 0, 0};
    for (const Endpoint& e : endpoints) {
        // A bulk endpoint descriptor of 7 bytes with the packet size low byte first: 512 becomes
        // 0x00, 0x02.
        const std::vector<u8> descriptor = {7, 5, e.address, 2, static_cast<u8>(e.packetSize),
                                            static_cast<u8>(e.packetSize >> 8), 0};
        bytes.insert(bytes.end(), descriptor.begin(), descriptor.end());
    }
    // Only the low byte of the total length is filled in, so the result is right up to 255 bytes,
    // that is 33 endpoints (18 + 33 * 7 = 249). Two endpoints give 32.
    bytes[2] = static_cast<u8>(bytes.size());
    return bytes;
}

// The driver's read and write codes step by 4 for each endpoint index: index 0 reads with
// 0x80002018 and writes with 0x80002090, index 1 with 0x8000201C and 0x80002094. The index is the
// endpoint's place in the configuration, not its address.
const std::string READ_PACKET = ControlChannel(0x80002018);
const std::string READ_PACKET_1 = ControlChannel(0x8000201C);
const std::string WRITE_0 = ControlChannel(0x80002090);
const std::string WRITE_1 = ControlChannel(0x80002094);
const std::string CONFIGURATION = ControlChannel(0x80002004);
// In WinUSB mode the data goes by pipe address instead of by index, and these two addresses hold
// whatever configuration bytes a device was given.
const std::string PIPE_OUT = PipeChannel(0x01);
const std::string PIPE_IN = PipeChannel(0x82);

TEST(DirectBootLabelTest, VendorAndProductInFourUpperCaseDigitsThenTheSerial)
{
    EXPECT_EQ(DirectBootLabel(0xFFF0, 0x0003, "A"), "VID_FFF0&PID_0003\\A");
    EXPECT_EQ(DirectBootLabel(0x0a1b, 0x000c, "X1"), "VID_0A1B&PID_000C\\X1");
    // Without a serial there is no label at all, not one ending in a backslash.
    EXPECT_EQ(DirectBootLabel(0xFFF0, 0x0003, ""), "");
}

TEST(EndpointWalkTest, EndpointsAreNumberedByTheirPlaceAmongEndpointDescriptors)
{
    std::vector<u8> classSpecific = Configuration({{0x81, 64}, {0x01, 32}});
    // Inserted between the interface and the first endpoint. The total length in the header stays
    // at 32 while the bytes grow to 37, and the OUT endpoint now ends at 37; it is still expected,
    // so the walk is bounded by the size it is passed and not by the header.
    classSpecific.insert(classSpecific.begin() + 18, {5, 0x24, 0, 1, 1});  // not an endpoint, not counted
    std::vector<u8> zeroLength = Configuration({{0x81, 64}, {0x01, 64}});
    // A walk that steps by the length byte would stay on this descriptor for ever, so it has to
    // end here, before either endpoint is seen.
    zeroLength[9] = 0;  // the interface descriptor claims no length
    std::vector<u8> pastTheEnd = Configuration({{0x81, 64}, {0x01, 64}});
    // The OUT descriptor still claims 7 bytes but only 6 are left. It is dropped, and the IN
    // endpoint found before it stays.
    pastTheEnd.pop_back();
    std::vector<u8> shortEndpoint = Configuration({{0x81, 64}});
    // It fits in the buffer and has the endpoint type, but its 4 bytes end before the packet size
    // at offsets 4 and 5. Taking its address alone would leave the size unread.
    shortEndpoint.insert(shortEndpoint.end(), {4, 5, 0x01, 2});

    const struct {
        const char* what;
        std::vector<u8> bytes;
        // What the walk must report. A direction without a usable endpoint has index 0xFF and a
        // packet size of 64, so a size alone does not show that the endpoint exists; the has flags
        // do.
        bool hasIn, hasOut;
        u8 inIndex, outIndex;
        u16 inSize, outSize;
    } cases[] = {
        {"IN then OUT", Configuration({{0x81, 64}, {0x01, 64}}), true, true, 0, 1, 64, 64},
        {"OUT then IN, high speed", Configuration({{0x02, 512}, {0x82, 512}}), true, true, 1, 0, 512, 512},
        {"after a class descriptor", classSpecific, true, true, 0, 1, 64, 32},
        {"the last of a direction counts", Configuration({{0x81, 8}, {0x01, 8}, {0x83, 16}}), true, true, 2, 1, 16, 8},
        {"only IN", Configuration({{0x81, 64}}), true, false, 0, 0xFF, 64, 64},
        {"no endpoints", Configuration({}), false, false, 0xFF, 0xFF, 64, 64},
        {"a zero length stops the walk", zeroLength, false, false, 0xFF, 0xFF, 64, 64},
        {"a descriptor past the end stops it", pastTheEnd, true, false, 0, 0xFF, 64, 64},
        {"an endpoint too short to read stops it", shortEndpoint, true, false, 0, 0xFF, 64, 64},
        {"packet size 0 moves nothing", Configuration({{0x81, 64}, {0x01, 0}}), true, false, 0, 0xFF, 64, 64},
    };
    for (const auto& c : cases) {
        const UsbEndpoints e = WalkConfigurationDescriptor(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(e.hasIn, c.hasIn) << c.what;
        EXPECT_EQ(e.hasOut, c.hasOut) << c.what;
        EXPECT_EQ(e.inIndex, c.inIndex) << c.what;
        EXPECT_EQ(e.outIndex, c.outIndex) << c.what;
        EXPECT_EQ(e.inPacketSize, c.inSize) << c.what;
        EXPECT_EQ(e.outPacketSize, c.outSize) << c.what;
    }
}

// Each test runs a link over its own scripted system. A device's setup class decides the mode the
// link opens it in: the USB device class gives WinUSB, the maker's class gives the kernel driver
// with its control codes.
class ORVWinUsbTest : public ::testing::Test {
protected:
    // The result is kept outside the link, so one left by an earlier test would otherwise show up
    // in the checks of GetResult.
    void SetUp() override { ResetResult(); }

    static std::string BootPath(const std::string& serial)
    {
        return FakeUsbSystem::DevicePath(USB_VENDOR_ID, USB_PRODUCT_ID_USB_BOOT, serial);
    }

    // No configuration answer is scripted here: opening through WinUSB works without one, while
    // the kernel driver mode has to read the endpoints from it.
    FakeUsbDevice& AddWinUsb(const std::string& serial)
    {
        return fake.AddDevice(BootPath(serial), USB_CLASS_USB_DEVICE, FakeUsbSystem::SETUP_CLASS_USB_DEVICE);
    }

    FakeUsbDevice& AddDriver(const std::string& serial, const std::vector<u8>& configuration)
    {
        FakeUsbDevice& device = fake.AddDevice(BootPath(serial), USB_CLASS_USB_DEVICE, FakeUsbSystem::SETUP_CLASS_MAKER);
        FakeTransfer answer;
        answer.bytes = configuration;
        // Answers every configuration read for which nothing is queued; a queued transfer goes
        // first. Tests use that to make a single read end late or fail.
        device.SetStandingAnswer(CONFIGURATION, answer);
        // The link leaves a read waiting for the next packet, so a read with nothing queued has to
        // stay pending instead of ending at once.
        device.controlReadsWaitForData = true;
        return device;
    }

    // A device with one IN and one OUT endpoint of 64 bytes, served by WinUSB or the kernel driver.
    static FakeUsbDevice& AddBootDevice(FakeUsbSystem& system, bool winUsb)
    {
        // Takes the system as a parameter because the caller installs a fresh one for each case
        // instead of using the fixture's. The configuration puts IN at index 0 and OUT at index 1,
        // so driver mode reads with READ_PACKET and writes with WRITE_1.
        FakeUsbDevice& device =
            system.AddDevice(BootPath("T1"), USB_CLASS_USB_DEVICE,
                             winUsb ? FakeUsbSystem::SETUP_CLASS_USB_DEVICE : FakeUsbSystem::SETUP_CLASS_MAKER);
        FakeTransfer configuration;
        configuration.bytes = Configuration({{0x81, 64}, {0x01, 64}});
        device.SetStandingAnswer(CONFIGURATION, configuration);
        device.controlReadsWaitForData = true;
        return device;
    }

    // Find and then Open, as a caller would do it. The first non-zero code is returned, and Open
    // is not tried when nothing was found.
    u32 OpenFound(const std::string& filter = "")
    {
        std::string path;
        const u32 found = link->Find(filter, path);
        return found != 0 ? found : link->Open(path);
    }

    static std::vector<u8> Bytes(size_t n, u8 first = 0)
    {
        std::vector<u8> bytes(n);
        // The values wrap after 256 bytes: Bytes(5000) starts again at 0 at offset 4096, so there
        // the pieces of a split write are told apart by their lengths.
        for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<u8>(first + i);
        return bytes;
    }

    // The order of these three matters. The fake has to exist before the scope installs it, and
    // members are destroyed in reverse, so the link goes while its system is still installed and
    // alive.
    FakeUsbSystem fake;
    ScopedUsbSystem scope{fake};
    std::unique_ptr<AbstractORVUsb> link{AbstractORVUsb::CreateUsb(TOOL_USB_BOOT)};
};

TEST_F(ORVWinUsbTest, OnlyTheDirectBootToolHasALink)
{
    ASSERT_NE(link, nullptr);
    for (u32 tool : {TOOL_SERIAL, TOOL_NOXA, TOOL_VESKA, TOOL_JLINK}) {
        std::unique_ptr<AbstractORVUsb> other(AbstractORVUsb::CreateUsb(tool));
        EXPECT_EQ(other, nullptr) << tool;
    }
}

TEST_F(ORVWinUsbTest, FindSelectsByLabelInAnyLetterCase)
{
    // Another product, added first and with a serial that is also searched for. The empty filter
    // has to pass over it and give A, the first direct-boot device.
    fake.AddDevice(FakeUsbSystem::DevicePath(USB_VENDOR_ID, USB_PRODUCT_ID_VESKA, "B"), USB_CLASS_USB_DEVICE);
    AddWinUsb("A");
    AddWinUsb("B");
    const struct {
        const char* filter;
        u32 result;
        const char* serial;
    } cases[] = {
        {"", 0, "#A#"},
        {"B", 0, "#B#"},
        {"b", 0, "#B#"},
        {"vid_fff0&pid_0003\\b", 0, "#B#"},
        {"C", qvlerr::TOOL_NOT_FOUND, "kept"},
    };
    for (const auto& c : cases) {
        ResetResult();
        // A search that finds nothing must leave the caller's path as it was; the last row looks
        // for this text.
        std::string path = "kept";
        EXPECT_EQ(link->Find(c.filter, path), c.result) << c.filter;
        EXPECT_EQ(GetResult(), c.result) << c.filter;
        EXPECT_NE(path.find(c.serial), std::string::npos) << c.filter << ": " << path;
    }
}

TEST_F(ORVWinUsbTest, TheListShowsLabelsOfDirectBootDevicesOnly)
{
    AddWinUsb("A");
    // The right product under another vendor. It is left out of the list but still uses up one of
    // the paths that the count allows.
    fake.AddDevice(FakeUsbSystem::DevicePath(0x1234, USB_PRODUCT_ID_USB_BOOT, "FOREIGN"), USB_CLASS_USB_DEVICE);
    AddDriver("", Configuration({}));
    AddWinUsb("B");

    tag_QVL_CommListInfo records[4];
    ASSERT_EQ(AbstractORVUsb::GetCommList(TOOL_USB_BOOT, 4, records), 3u);
    EXPECT_STREQ(records[0].name, "VID_FFF0&PID_0003\\A");
    EXPECT_STREQ(records[1].name, "") << "a device without a serial has an empty label";
    EXPECT_STREQ(records[2].name, "VID_FFF0&PID_0003\\B");
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(records[i].description, "");
        EXPECT_EQ(records[i].available, 1);
        EXPECT_EQ(records[i].reserved, 0u);
    }
    // The two paths examined are A and the foreign device, so only A is listed although B would
    // still have fitted in the records.
    EXPECT_EQ(AbstractORVUsb::GetCommList(TOOL_USB_BOOT, 2, records), 1u) << "the count bounds the paths examined";
    EXPECT_EQ(AbstractORVUsb::GetCommList(TOOL_VESKA, 4, records), 0u);
}

TEST_F(ORVWinUsbTest, AWinUsbDeviceOpensThroughWinUsbWithItsLabelAsName)
{
    AddWinUsb("A1");
    ASSERT_EQ(OpenFound(), 0u);
    EXPECT_EQ(link->GetName(), "VID_FFF0&PID_0003\\A1");
    EXPECT_EQ(link->GetRecvPacketSize(), 64u);
    // Stops the test before the search below is dereferenced: with one such call in the log,
    // find_if cannot return the end.
    ASSERT_EQ(fake.Count("CreateFile"), 1u);
    const std::string& opened = *std::find_if(fake.Log().begin(), fake.Log().end(), [](const std::string& line) {
        return line.compare(0, 10, "CreateFile") == 0;
    });
    EXPECT_NE(opened.find("\\\\?\\USB#VID_FFF0&PID_0003#A1#"), std::string::npos) << opened;
    // Shared for reading and writing, opened only if it exists, and overlapped (0x40000000) with
    // normal attributes (0x80). Without the overlapped flag a transfer could not be left pending
    // and given up after a time-out.
    EXPECT_NE(opened.find("share=3 disposition=3 flags=40000080"), std::string::npos) << opened;
    EXPECT_EQ(fake.Count("WinUsbInitialize"), 1u);
    // WinUSB mode works with two manual-reset events; the kernel driver mode has two auto-reset
    // ones instead.
    EXPECT_EQ(fake.Count("CreateEvent manual=1 signalled=0"), 2u);

    link->Close();
    EXPECT_EQ(link->GetName(), "");
    EXPECT_EQ(fake.OpenHandles(), 0u);
    EXPECT_EQ(fake.BadCloses(), 0u);
}

TEST_F(ORVWinUsbTest, WinUsbWritesGoIn4096BytePiecesAndReadsOnePacket)
{
    FakeUsbDevice& device = AddWinUsb("A1");
    ASSERT_EQ(OpenFound(), 0u);
    // 5000 bytes are one full piece of 4096 and a rest of 904.
    const std::vector<u8> data = Bytes(5000);
    ASSERT_TRUE(link->Send(static_cast<u32>(data.size()), data.data()));
    const std::vector<std::vector<u8>>& pieces = device.Written(PIPE_OUT);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0], std::vector<u8>(data.begin(), data.begin() + 4096));
    EXPECT_EQ(pieces[1], std::vector<u8>(data.begin() + 4096, data.end()));

    device.QueueRead(PIPE_IN, Bytes(64, 7));
    u8 packet[64] = {};
    u32 length = 0;
    ASSERT_TRUE(link->RecvPacket(packet, &length));
    EXPECT_EQ(length, 64u);
    EXPECT_EQ(packet[63], 7 + 63);
    EXPECT_EQ(fake.Count("WinUsbReadPipe 82 64"), 2u) << "the packet's read, and the next one left waiting";
}

TEST_F(ORVWinUsbTest, OpenFailuresLeaveNothingOpen)
{
    const struct {
        const char* what;
        bool winUsb;
        std::vector<u8> configuration;
        bool refusesOpen;
        bool refusesWinUsb;
        bool failEvents;
        const char* detail;
        // Rows that leave this out have a configuration read that succeeds at once.
        Completion configurationRead = Completion::AT_ONCE;
    } cases[] = {
        {"WinUSB device cannot be opened", true, {}, true, false, false, ""},
        {"WinUSB refuses the device", true, {}, false, true, false, "WinUsb_Initialize"},
        {"no events", true, {}, false, false, true, ""},
        {"driver device cannot be opened", false, Configuration({{0x81, 64}, {0x01, 64}}), true, false, false, ""},
        {"only an IN endpoint", false, Configuration({{0x81, 64}}), false, false, false, ""},
        {"only an OUT endpoint", false, Configuration({{0x01, 64}}), false, false, false, ""},
        {"no configuration bytes", false, {}, false, false, false, ""},
        {"a configuration shorter than its header", false, {7, 5, 0x81, 2, 64, 0, 0, 7}, false, false, false, ""},
        {"the configuration read fails", false, Configuration({{0x81, 64}, {0x01, 64}}), false, false, false, "",
         Completion::FAILS},
        {"the configuration read never ends", false, Configuration({{0x81, 64}, {0x01, 64}}), false, false, false, "",
         Completion::NEVER},
    };
    for (const auto& c : cases) {
        // Each row gets its own system, installed over the fixture's until the end of the round.
        // The link is the fixture's and is used again for every row, so a failed open must also
        // leave it fit for the next one.
        FakeUsbSystem system;
        ScopedUsbSystem installed(system);
        FakeUsbDevice& device =
            system.AddDevice(BootPath("A1"), USB_CLASS_USB_DEVICE,
                             c.winUsb ? FakeUsbSystem::SETUP_CLASS_USB_DEVICE : FakeUsbSystem::SETUP_CLASS_MAKER);
        FakeTransfer answer;
        answer.bytes = c.configuration;
        device.SetStandingAnswer(CONFIGURATION, answer);
        answer.completion = c.configurationRead;
        // Comes before the standing answer, which holds the same bytes. In the last two rows a
        // second read would succeed, so the expected error also shows that the link does not
        // recover by reading again.
        device.Queue(CONFIGURATION, answer);
        device.refusesOpen = c.refusesOpen;
        device.refusesWinUsb = c.refusesWinUsb;
        system.failEvents = c.failEvents;
        ResetResult();
        EXPECT_EQ(OpenFound(), qvlerr::TOOL_CONNECT) << c.what;
        EXPECT_EQ(GetResult(), qvlerr::TOOL_CONNECT) << c.what;
        // Only the refusal by WinUSB names the call that failed; the other failures leave the
        // internal message empty.
        EXPECT_EQ(GetResultInternalMessage(), c.detail) << c.what;
        EXPECT_EQ(system.OpenHandles(), 0u) << c.what;
        EXPECT_EQ(system.BadCloses(), 0u) << c.what;
        // After a failed open the link must act as closed and refuse to send.
        EXPECT_FALSE(link->Send(1, Bytes(1).data())) << c.what;
    }
}

TEST_F(ORVWinUsbTest, TheKernelDriverMovesDataWithTheCodesOfTheEndpointIndexes)
{
    // Different packet sizes for the two directions, so that a mix-up shows: receives use 64 and
    // sends are cut at 16.
    FakeUsbDevice& device = AddDriver("D1", Configuration({{0x81, 64}, {0x01, 16}}));
    // The descriptor read ends later, as on an overlapped handle it may.
    FakeTransfer pending;
    pending.bytes = Configuration({{0x81, 64}, {0x01, 16}});
    pending.completion = Completion::PENDING;
    device.Queue(CONFIGURATION, pending);
    ASSERT_EQ(OpenFound("d1"), 0u);
    EXPECT_EQ(fake.Count("DeviceIoControl " + CONFIGURATION + " in=0 out=512 overlapped=1"), 1u);
    EXPECT_EQ(fake.Count("CreateEvent manual=0 signalled=0"), 2u);
    EXPECT_EQ(link->GetRecvPacketSize(), 64u);

    const std::vector<u8> data = Bytes(40);
    ASSERT_TRUE(link->Send(40, data.data()));
    const std::vector<std::vector<u8>>& pieces = device.Written(WRITE_1);
    // 40 bytes go as 16, 16 and 8.
    ASSERT_EQ(pieces.size(), 3u) << "pieces of one OUT packet";
    EXPECT_EQ(pieces[0], std::vector<u8>(data.begin(), data.begin() + 16));
    EXPECT_EQ(pieces[2], std::vector<u8>(data.begin() + 32, data.end()));
    // OUT is the second endpoint, so the code of index 0 must stay unused.
    EXPECT_TRUE(device.Written(WRITE_0).empty());

    device.QueueRead(READ_PACKET, {1, 2, 3}, Completion::PENDING);
    u8 packet[64] = {};
    u32 length = 0;
    ASSERT_TRUE(link->RecvPacket(packet, &length));
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(packet[2], 3);
    // One read brought the three bytes, and the second was started after it to wait for the next
    // packet. Each asks for a full IN packet of 64.
    EXPECT_EQ(fake.Count("DeviceIoControl " + READ_PACKET + " in=0 out=64 overlapped=1"), 2u);

    link->Close();
    EXPECT_EQ(fake.OpenHandles(), 0u);
    EXPECT_EQ(fake.BadCloses(), 0u);
}

TEST_F(ORVWinUsbTest, InEndpointIndexSelectsTheReadCode)
{
    // The endpoints in the other order: OUT at index 0 and IN at index 1, so both directions
    // change their code.
    FakeUsbDevice& device = AddDriver("D2", Configuration({{0x02, 64}, {0x82, 32}}));
    ASSERT_EQ(OpenFound(), 0u);
    EXPECT_EQ(link->GetRecvPacketSize(), 32u);
    device.QueueRead(READ_PACKET_1, {9});
    u8 packet[32] = {};
    u32 length = 0;
    ASSERT_TRUE(link->RecvPacket(packet, &length));
    ASSERT_TRUE(link->Send(1, packet));
    EXPECT_EQ(device.Written(WRITE_0).size(), 1u);
}

// How each way a transfer can end comes out, in both driver modes; every
// case first moves one packet, so that a stale event and record are about.
// After a packet the next read waits at the device: what the case queues is
// what that read gets, and one meant to fail at its start is queued before
// it starts, so that the link fails at the packet before. A look (a receive
// within a time of its own) for which nothing comes leaves the link usable
// and its read waiting.
TEST_F(ORVWinUsbTest, TransferEndings)
{
    // The order counts: the time-out check below takes everything before LOOK as bound by the
    // link's own time-out.
    enum Direction { SEND, RECEIVE, LOOK, GLANCE };  // a glance looks for no time at all
    // Differs from the link's 1234 ms, so the recorded waits show which of the two times was used.
    constexpr u32 LOOK_MS = 7;
    const struct {
        const char* what;
        Direction direction;
        FakeTransfer transfer;
        bool result;
        bool latched;
        u32 length;
    } cases[] = {
        {"send at once", SEND, {{}, Completion::AT_ONCE}, true, false, 0},
        {"send pending", SEND, {{}, Completion::PENDING}, true, false, 0},
        {"send time-out", SEND, {{}, Completion::NEVER}, false, true, 0},
        {"send fails to start", SEND, {{}, Completion::FAILS}, false, true, 0},
        {"send result fails", SEND, {{}, Completion::PENDING_FAILS}, false, true, 0},
        {"send short", SEND, {{}, Completion::AT_ONCE, ERROR_GEN_FAILURE, 3}, false, true, 0},
        {"receive at once", RECEIVE, {{1, 2, 3, 4, 5}, Completion::AT_ONCE}, true, false, 5},
        {"receive pending", RECEIVE, {{1, 2}, Completion::PENDING}, true, false, 2},
        {"receive time-out", RECEIVE, {{}, Completion::NEVER}, false, true, 0},
        {"receive fails to start", RECEIVE, {{}, Completion::FAILS}, false, true, 64},  // latched at the packet before
        {"receive result fails", RECEIVE, {{}, Completion::PENDING_FAILS}, false, true, 0},
        {"empty packet at once", RECEIVE, {{}, Completion::AT_ONCE}, false, false, 0},
        {"empty packet pending", RECEIVE, {{}, Completion::PENDING}, false, false, 0},
        {"look, a packet", LOOK, {{1, 2, 3}, Completion::PENDING}, true, false, 3},
        {"look, an empty packet", LOOK, {{}, Completion::AT_ONCE}, true, false, 0},
        {"look, nothing in its time", LOOK, {{}, Completion::NEVER}, false, false, 0},
        {"look fails to start", LOOK, {{}, Completion::FAILS}, false, true, 64},
        {"look, result fails", LOOK, {{}, Completion::PENDING_FAILS}, false, true, 0},
        {"glance, a packet come", GLANCE, {{9}, Completion::PENDING}, true, false, 1},
        {"glance, nothing come", GLANCE, {{}, Completion::NEVER}, false, false, 0},
    };
    for (bool winUsb : {true, false}) {
        for (const auto& c : cases) {
            const std::string what = std::string(winUsb ? "WinUSB, " : "driver, ") + c.what;
            FakeUsbSystem system;
            ScopedUsbSystem installed(system);
            FakeUsbDevice& device = AddBootDevice(system, winUsb);
            const std::string out = winUsb ? PIPE_OUT : WRITE_1;
            const std::string in = winUsb ? PIPE_IN : READ_PACKET;
            ASSERT_EQ(OpenFound(), 0u) << what;
            ASSERT_TRUE(link->SetTimeout(1234));
            const std::vector<u8> data = Bytes(64);
            u8 packet[64] = {};
            u32 length = 99;
            // A read that fails at its start has to be queued before the first packet is received,
            // because that receive already starts the next read. The first receive still succeeds,
            // and the one after it finds the link failed.
            const bool failsToStart = c.transfer.completion == Completion::FAILS;
            size_t waits = system.WaitTimeouts().size();
            if (c.direction == SEND) {
                ASSERT_TRUE(link->Send(64, data.data())) << what;
                device.Queue(out, c.transfer);
                EXPECT_EQ(link->Send(64, data.data()), c.result) << what;
            } else {
                // Nothing is queued for a look or glance that finds nothing. A transfer that never
                // ends would take hold of the waiting read, which must still be able to bring the
                // packet sent to it further down.
                const bool nothingComes = c.direction != RECEIVE && c.transfer.completion == Completion::NEVER;
                device.QueueRead(in, Bytes(64));
                if (failsToStart) device.Queue(in, c.transfer);
                ASSERT_TRUE(link->RecvPacket(packet, &length)) << what;
                if (!failsToStart && !nothingComes) device.Queue(in, c.transfer);
                const u32 within = c.direction == LOOK ? LOOK_MS : 0;
                // Counted again after the first packet, so that only the waits of the receive
                // under test are looked at.
                waits = system.WaitTimeouts().size();
                const bool received = c.direction == RECEIVE ? link->RecvPacket(packet, &length)
                                                             : link->RecvPacketWithin(packet, &length, within);
                // A glance calls nothing: it reads the record the driver completes.
                if (c.direction == GLANCE) {
                    EXPECT_EQ(system.WaitTimeouts().size(), waits) << what;
                }
                EXPECT_EQ(received, c.result) << what;
                // The first packet left 64 here. A 0 shows that the receive cleared it; the 64 in
                // the rows that fail to start shows that a failed link returns without touching
                // it.
                EXPECT_EQ(length, c.length) << what;
            }
            // Only a transfer that ran into the link's time-out is abandoned,
            // with every other of the device, whatever thread issued it.
            const bool timedOut = c.transfer.completion == Completion::NEVER && c.direction < LOOK;
            // Both directions are given up together: WinUSB aborts pipes 01 and 82 whichever of
            // them timed out, and the driver mode calls both CancelIoEx and CancelIo.
            EXPECT_EQ(system.Count(winUsb ? "WinUsbAbortPipe 01" : "CancelIoEx"), timedOut ? 1u : 0u) << what;
            EXPECT_EQ(system.Count(winUsb ? "WinUsbAbortPipe 82" : "CancelIo"), timedOut ? 1u : 0u) << what;
            // The buffer and the record are the driver's until the transfer ends,
            // also when it was abandoned: the call returns only after its end.
            // Only the read kept waiting for the next packet is still running.
            const bool reading = c.direction != SEND && !c.latched;
            EXPECT_EQ(system.Outstanding(), reading ? 1u : 0u) << what;
            if (timedOut) {
                // The write, whose buffer is the caller's, is waited for
                // until it ends; a read on its event.
                const std::vector<std::string>& log = system.Log();
                // The search for the wait begins at the abort, because a wait before it would not
                // show that the abandoned transfer had ended.
                const auto abandoned = std::find(log.begin(), log.end(), winUsb ? "WinUsbAbortPipe 82" : "CancelIoEx");
                const std::string wait = c.direction == RECEIVE ? "WaitForSingleObject"
                                         : winUsb             ? "WinUsbGetOverlappedResult wait=1"
                                                              : "GetOverlappedResult wait=1";
                EXPECT_NE(std::find_if(abandoned, log.end(),
                                       [&](const std::string& line) { return line.compare(0, wait.size(), wait) == 0; }),
                          log.end())
                    << what;
            }
            if ((c.transfer.completion == Completion::PENDING || c.transfer.completion == Completion::NEVER) &&
                !failsToStart && c.direction != GLANCE) {
                const std::vector<DWORD>& timeouts = system.WaitTimeouts();
                EXPECT_NE(std::find(timeouts.begin() + static_cast<std::ptrdiff_t>(waits), timeouts.end(),
                                    c.direction == LOOK ? LOOK_MS : 1234u),
                          timeouts.end())
                    << what;
            }

            // A failed transfer latches until the link is closed; an empty packet does not.
            const size_t calls = system.Log().size();
            // Doubles as the probe for a failed link, which refuses even a new time-out.
            EXPECT_EQ(link->SetTimeout(100), !c.latched) << what;
            if (c.latched) {
                EXPECT_FALSE(link->Send(64, data.data())) << what;
                EXPECT_FALSE(link->RecvPacket(packet, &length)) << what;
                EXPECT_EQ(system.Log().size(), calls) << what << ": the device is left alone";
            } else {
                // The same read that a look left waiting, or one started after an empty packet,
                // has to bring this byte.
                device.QueueRead(in, {0x55});
                EXPECT_TRUE(link->RecvPacket(packet, &length)) << what;
            }
            link->Close();
            EXPECT_EQ(system.Outstanding(), 0u) << what << ": the waiting read ends with the link";
            EXPECT_EQ(system.OpenHandles(), 0u) << what;
            // Opened by its path without a search. Closing and opening again is what clears the
            // failed state, as the send after it shows.
            ASSERT_EQ(link->Open(BootPath("T1")), 0u) << what;
            EXPECT_TRUE(link->Send(64, data.data())) << what << ": open again, usable again";
            link->Close();
        }
    }
}

TEST_F(ORVWinUsbTest, TheDirectBootDriverExchangesAFrameAssembledFromPackets)
{
    // A second device, found first, so that the driver's open depends on the filter to reach E1.
    AddWinUsb("E0");
    FakeUsbDevice& device = AddWinUsb("E1");
    // 70 is more than one packet of 64, so the driver has to join two receives, the second of only
    // 6 bytes.
    const std::vector<u8> reply = Bytes(70, 0x30);
    // The device answers each frame with 70 bytes: one full packet, then the rest.
    device.onWrite = [&](FakeUsbDevice& self, const std::string& channel, const std::vector<u8>&) {
        // Only a frame written to the OUT pipe is answered. Both packets are queued during that
        // write, before the driver starts to receive.
        if (channel != PIPE_OUT) return;
        self.QueueRead(PIPE_IN, std::vector<u8>(reply.begin(), reply.begin() + 64), Completion::PENDING);
        self.QueueRead(PIPE_IN, std::vector<u8>(reply.begin() + 64, reply.end()), Completion::PENDING);
    };

    std::unique_ptr<AbstractDriver> driver(AbstractDriver::CreateDriver(TOOL_USB_BOOT, 0, nullptr));
    ASSERT_NE(driver, nullptr);
    ASSERT_EQ(driver->Open("e1", INTERFACE_USB, 0), 0u);
    tag_QVL_CommStatus status{};
    ASSERT_EQ(driver->GetCommStatus(&status), 0u);
    EXPECT_STREQ(status.name, "VID_FFF0&PID_0003\\E1");

    const std::vector<u8> frame = {0x01, 0x00, 0x01, 0x00, 0xFF, 0x03};
    std::vector<u8> answer(70);
    // The 6 bytes of the frame must reach the device unchanged in a single write, and the call has
    // to go on receiving until all 70 bytes asked for are there.
    ASSERT_EQ(driver->SendRecv(frame.data(), static_cast<u32>(frame.size()), answer.data(), 70), 0u);
    ASSERT_EQ(device.Written(PIPE_OUT).size(), 1u);
    EXPECT_EQ(device.Written(PIPE_OUT)[0], frame);
    EXPECT_EQ(answer, reply);

    driver->Close(0);
    EXPECT_EQ(fake.OpenHandles(), 0u);
}

}  // namespace
