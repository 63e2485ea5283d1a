/*
 * Drives the USB transports and the boot link against a fake libusb, so that listing, opening,
 * transfers and failures can be staged without hardware. The fixture owns the fake and a pipe;
 * devices added to the fake exchange their data through the pipe, and the tests read back from
 * both what the code under test did. VeskaLibUsb is tested with serial numbers as names, ORVLibUsb
 * and Driver_USB with port paths. Devices and their faults are set up before the call that meets
 * them, and several tests end by checking the fake's counters for anything still held.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "api/core/Result.h"
#include "fakes/libusb/FakeLibusb.h"
#include "link/AbstractDriver.h"
#include "link/Driver_USB.h"
#include "link/UsbIds.h"
#include "link/platform/posix/ORVLibUsb.h"
#include "link/platform/posix/VeskaLibUsb.h"

namespace {

using Bytes = std::vector<u8>;
constexpr u16 VID = 0x1111;
constexpr u16 PID = 0x2222;

// gtest builds the fixture anew for each test, so a test sets up the devices and queued packets it
// needs and cannot count on those of another.
class UsbTransportTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, which would be pointless without the
    // fake.
    void SetUp() override { ASSERT_TRUE(fake.IsLoaded()); }

    // Nothing the library took from libusb is left behind.
    void ExpectNothingHeld()
    {
        // One snapshot serves all the checks. Call this only once the object under test is closed
        // or destroyed, as an open device rightly holds a handle and a claim.
        const FakeUsbCounters c = fake.Counters();
        EXPECT_EQ(c.contexts, 0);
        EXPECT_EQ(c.deviceLists, 0);
        EXPECT_EQ(c.openHandles, 0);
        EXPECT_EQ(c.configDescriptors, 0);
        EXPECT_EQ(c.claimed, 0);
        EXPECT_EQ(c.submitted, 0);
        EXPECT_EQ(c.transfers, 0);
    }

    // Devices are listed in the order they are added, which the first-match tests rely on, and
    // those added here share the one pipe.
    void AddDevice(FakeUsbDeviceSpec spec) { fake.AddBootDevice(spec, pipe); }

    FakeLibusb fake;
    UsbBootPipe pipe;
};

// Only the first blank splits: "A B C" gives "B C", and a text without a blank is the name as a
// whole.
TEST(SerialToNameTest, NameIsThePartBehindTheFirstBlank)
{
    EXPECT_EQ(serial_to_name("AB 12345"), "12345");
    EXPECT_EQ(serial_to_name("12345"), "12345");
    EXPECT_EQ(serial_to_name("A B C"), "B C");
}

TEST_F(UsbTransportTest, ListingSkipsDevicesWithoutASerialNumberOrAConfiguration)
{
    // Of the six devices added here, only AB 12345 and CD 777 are left in the listing.
    AddDevice(FakeLibusb::Device(VID, PID, "AB 12345"));
    AddDevice(FakeLibusb::Device(VID, PID, nullptr));  // no serial-number string
    AddDevice(FakeLibusb::Device(VID, PID, ""));       // an empty one
    AddDevice(FakeLibusb::Device(VID, 0x3333, "XX 1"));
    FakeUsbDeviceSpec noConfig = FakeLibusb::Device(VID, PID, "NC 1");
    noConfig.configResult = LIBUSB_ERROR_IO;
    AddDevice(noConfig);
    AddDevice(FakeLibusb::Device(VID, PID, "CD 777"));

    // The return value counts the matches, not the records filled: no room at all gives 2, and so
    // does the call with a maximum of 1 below.
    EXPECT_EQ(VeskaLibUsb::GetCommList(VID, PID, 0, nullptr), 2u);
    tag_QVL_CommListInfo records[3];
    // The pattern shows which records were written; zeros could not be told from an empty name.
    std::memset(records, 0xCC, sizeof(records));
    EXPECT_EQ(VeskaLibUsb::GetCommList(VID, PID, 1, records), 2u);
    EXPECT_STREQ(records[0].name, "12345");
    EXPECT_STREQ(records[0].description, "");
    EXPECT_EQ(records[0].available, 1);
    // The cast matters where char is signed: 0xCC would then read as -52 and not equal 204.
    EXPECT_EQ(static_cast<u8>(records[1].name[0]), 0xCC);  // beyond the maximum
    EXPECT_EQ(VeskaLibUsb::GetCommList(VID, PID, 3, records), 2u);
    EXPECT_STREQ(records[1].name, "777");
    ExpectNothingHeld();
}

TEST_F(UsbTransportTest, AMatchingDeviceThatCannotBeOpenedEndsTheListingEmpty)
{
    AddDevice(FakeLibusb::Device(VID, PID, "AB 12345"));
    FakeUsbDeviceSpec foreignLocked = FakeLibusb::Device(VID, 0x3333, "XX 1");
    foreignLocked.openResult = LIBUSB_ERROR_ACCESS;  // not a matching device: no matter
    AddDevice(foreignLocked);
    FakeUsbDeviceSpec locked = FakeLibusb::Device(VID, PID, "LK 1");
    locked.openResult = LIBUSB_ERROR_ACCESS;
    AddDevice(locked);
    AddDevice(FakeLibusb::Device(VID, PID, "CD 777"));

    tag_QVL_CommListInfo records[3];
    // A device whose configuration fails is merely skipped, but a matching one that fails to open
    // voids the whole listing, even AB 12345, which comes before it.
    EXPECT_EQ(VeskaLibUsb::GetCommList(VID, PID, 3, records), 0u);
    {
        VeskaLibUsb usb(VID, PID);
        std::string name;
        // Find depends on the whole listing, so it fails even for AB, ahead of the locked device.
        // Open for CD 777 has to pass LK 1 on its way and fails too.
        EXPECT_EQ(usb.Find("777", name), qvlerr::TOOL_NOT_FOUND);
        EXPECT_EQ(usb.Find("AB", name), qvlerr::TOOL_NOT_FOUND);
        EXPECT_EQ(usb.Open("CD 777"), qvlerr::TOOL_CONNECT);
        // Opening stops at the first device it takes, before the one it cannot open.
        ASSERT_EQ(usb.Open("AB 12345"), 0u);
        EXPECT_EQ(usb.GetName(), "12345");
    }
    ExpectNothingHeld();
}

TEST_F(UsbTransportTest, FindMatchesAnyPartOfTheSerialNumberIgnoringCase)
{
    AddDevice(FakeLibusb::Device(VID, PID, "AB 12345"));
    VeskaLibUsb usb(VID, PID);
    std::string name;
    // The empty filter matches as well, and Find returns the full serial number, not the short
    // name that GetName gives.
    for (const char* filter : {"345", "ab", "", "AB 12345"}) {
        EXPECT_EQ(usb.Find(filter, name), 0u) << filter;
        EXPECT_EQ(name, "AB 12345");
    }
    EXPECT_EQ(usb.Find("zz", name), qvlerr::TOOL_NOT_FOUND);
    // A failed Find clears the name, so the last match does not linger in it.
    EXPECT_EQ(name, "");
}

TEST_F(UsbTransportTest, TheFirstListedDeviceThatAFilterMatchesWins)
{
    AddDevice(FakeLibusb::Device(VID, PID, "AB 123456"));
    AddDevice(FakeLibusb::Device(VID, PID, "AB 12345"));
    VeskaLibUsb usb(VID, PID);
    std::string name;
    // All three texts are contained in AB 123456, even the one that is the whole serial number of
    // the second device.
    for (const char* filter : {"12345", "1234", "AB 12345"}) {
        EXPECT_EQ(usb.Find(filter, name), 0u) << filter;
        EXPECT_EQ(name, "AB 123456") << filter;
    }
    // Opening takes the first device whose serial number contains the text too.
    ASSERT_EQ(usb.Open("AB 12345"), 0u);
    EXPECT_EQ(usb.GetName(), "123456");
    EXPECT_EQ(fake.Counters().claimed, 1);
    usb.Close();
    EXPECT_EQ(fake.Counters().openHandles, 0);
}

TEST_F(UsbTransportTest, OpenRefusesDevicesItCannotClaim)
{
    FakeUsbDeviceSpec two = FakeLibusb::Device(VID, PID, "TW 1");
    two.interfaceCount = 2;
    AddDevice(two);
    FakeUsbDeviceSpec busy = FakeLibusb::Device(VID, PID, "BS 2");
    busy.claimResult = LIBUSB_ERROR_BUSY;
    AddDevice(busy);
    {
        VeskaLibUsb usb(VID, PID);
        // Two interfaces give TOOL_CONNECT, the same result as no match at all; only the busy
        // claim is told apart, as TOOL_IN_USE.
        EXPECT_EQ(usb.Open("TW 1"), qvlerr::TOOL_CONNECT);
        EXPECT_EQ(usb.Open("BS 2"), qvlerr::TOOL_IN_USE);
        EXPECT_EQ(usb.Open("none"), qvlerr::TOOL_CONNECT);
        EXPECT_EQ(usb.GetName(), "");
    }
    ExpectNothingHeld();
}

TEST_F(UsbTransportTest, TransfersGoInPiecesAndAFailureSticksUntilClose)
{
    AddDevice(FakeLibusb::Device(VID, PID, "AB 1"));
    VeskaLibUsb usb(VID, PID);
    ASSERT_EQ(usb.Open("AB 1"), 0u);

    // Sending goes in pieces of at most 4096 bytes: 10000 = 4096 + 4096 + 1808.
    Bytes big(10000);
    std::iota(big.begin(), big.end(), 0);
    ASSERT_TRUE(usb.Send(static_cast<u32>(big.size()), big.data()));
    EXPECT_EQ(pipe.outTransfers, (std::vector<int>{4096, 4096, 1808}));
    EXPECT_EQ(pipe.received, big);
    // SetTimeout has not been called yet, so this is the time-out in force after opening.
    EXPECT_EQ(fake.Counters().lastTimeout, 10000u);

    // One Recv gathers 4 + 6 bytes from two packets, as it goes on until the length asked for is
    // filled.
    pipe.QueuePacket({1, 2, 3, 4});
    pipe.QueuePacket({5, 6, 7, 8, 9, 10});
    u8 ten[10] = {};
    ASSERT_TRUE(usb.Recv(10, ten));
    EXPECT_EQ(Bytes(ten, ten + 10), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(pipe.inTransfers, 2);

    // The top bit of 0x81 marks an IN endpoint, yet its failure also blocks Send. The unchanged
    // count of OUT transfers shows that the refused call never reached the device.
    fake.failNext(0x81, LIBUSB_ERROR_TIMEOUT);
    EXPECT_FALSE(usb.Recv(1, ten));
    const int sentBefore = fake.Counters().transfersOut;
    EXPECT_FALSE(usb.Send(1, ten));
    EXPECT_FALSE(usb.SetTimeout(100));
    EXPECT_EQ(fake.Counters().transfersOut, sentBefore);

    usb.Close();
    ASSERT_EQ(usb.Open("AB 1"), 0u);
    EXPECT_TRUE(usb.Send(1, ten));
}

TEST_F(UsbTransportTest, TransfersThatMoveNothingDoNotHoldACallBeyondItsTimeout)
{
    // Empty packets in, OUT transfers that take no byte: each call returns at
    // all, ended by the time-out, and the failure sticks like any other.
    AddDevice(FakeLibusb::Device(VID, PID, "AB 1"));
    VeskaLibUsb usb(VID, PID);
    Bytes bytes(100, 0x5A);
    for (const bool sending : {false, true}) {
        SCOPED_TRACE(sending ? "Send" : "Recv");
        ASSERT_EQ(usb.Open("AB 1"), 0u);
        ASSERT_TRUE(usb.SetTimeout(30));
        pipe.emptyForever = !sending;
        pipe.takesNothing = sending;
        const u32 length = static_cast<u32>(bytes.size());
        EXPECT_FALSE(sending ? usb.Send(length, bytes.data()) : usb.Recv(length, bytes.data()));
        // More than one transfer shows that the call tried again within its 30 ms and did not give
        // up at the first one that moved nothing.
        EXPECT_GT(sending ? static_cast<int>(pipe.outTransfers.size()) : pipe.inTransfers, 1);
        EXPECT_FALSE(usb.SetTimeout(100));
        usb.Close();
    }
}

TEST_F(UsbTransportTest, WithoutLibraryContextFindAndOpenNameTheLibrary)
{
    // A failed init is reported as a missing library. Find and Open return TOOL_NOT_SUPPORTED,
    // while the listing returns a count and can only answer 0.
    fake.setInit(LIBUSB_ERROR_OTHER);
    VeskaLibUsb usb(VID, PID);
    // Not empty at the start, so that the check below shows Find clearing it.
    std::string name = "x";
    EXPECT_EQ(usb.Find("", name), qvlerr::TOOL_NOT_SUPPORTED);
    EXPECT_EQ(GetResultInternalMessage(), "File not found: libusb-1.0.so.0");
    EXPECT_EQ(name, "");
    EXPECT_EQ(usb.Open("a"), qvlerr::TOOL_NOT_SUPPORTED);
    EXPECT_EQ(VeskaLibUsb::GetCommList(VID, PID, 0, nullptr), 0u);
}

// USB boot mode.

FakeUsbDeviceSpec BootDevice(std::initializer_list<u8> ports)
{
    // No serial number is needed here, since boot devices are found by their port path.
    FakeUsbDeviceSpec spec = FakeLibusb::Device(USB_VENDOR_ID, USB_PRODUCT_ID_USB_BOOT, nullptr);
    // Drops any path the spec came with. Callers pass at most eight ports, the longest path the
    // listing accepts.
    spec.portCount = 0;
    for (u8 p : ports) spec.ports[spec.portCount++] = p;
    return spec;
}

TEST_F(UsbTransportTest, BootDevicesAreNamedByTheirPortPath)
{
    AddDevice(BootDevice({2}));
    AddDevice(BootDevice({2, 3}));
    tag_QVL_CommListInfo records[4];
    u32 count = 0;
    ASSERT_TRUE(AbstractDriver::GetCommList(TOOL_USB_BOOT, 4, records, &count));
    ASSERT_EQ(count, 2u);
    // The port numbers are joined by dots, so the name of a device contains that of the hub port
    // it hangs on, and a filter can match both.
    EXPECT_STREQ(records[0].name, "port:1-2");
    EXPECT_STREQ(records[1].name, "port:1-2.3");

    const struct {
        const char* port;
        u32 result;
        const char* name;
    } cases[] = {
        {"port:1-2", 0, "port:1-2"},  // both names contain it: the first listed wins
        {"port:1", 0, "port:1-2"},
        {"PORT:1-2.3", 0, "port:1-2.3"},
        {"2.3", 0, "port:1-2.3"},
        {"port:9", qvlerr::TOOL_NOT_FOUND, ""},
    };
    for (const auto& c : cases) {
        // A new link for each case, never closed by hand, so the last check of the test also
        // covers what the destructor gives back.
        Driver_USB link;
        EXPECT_EQ(link.Open(c.port, 1, 0), c.result) << c.port;
        tag_QVL_CommStatus status;
        if (c.result == 0) {
            ASSERT_EQ(link.GetCommStatus(&status), 0u);
            EXPECT_STREQ(status.name, c.name);
            EXPECT_EQ(link.GetInterfaceType(), 4u);
        }
    }
    ExpectNothingHeld();
}

TEST_F(UsbTransportTest, APortCountBeyondTheEightPortsOfAPathIsADeviceNotListed)
{
    // The library's counts beyond the room it was given are those of a path
    // that does not fit, like its overflow answer; the device after them is
    // still found.
    for (int answer : {9, 200, INT_MAX, static_cast<int>(LIBUSB_ERROR_OVERFLOW)}) {
        FakeUsbDeviceSpec faulty = BootDevice({1, 2, 3, 4, 5, 6, 7, 8});
        faulty.portCountAnswer = answer;
        AddDevice(faulty);
    }
    AddDevice(BootDevice({1, 2, 3, 4, 5, 6, 7, 8}));
    tag_QVL_CommListInfo records[6];
    u32 count = 0;
    ASSERT_TRUE(AbstractDriver::GetCommList(TOOL_USB_BOOT, 6, records, &count));
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(records[0].name, "port:1-1.2.3.4.5.6.7.8");
    Driver_USB link;
    // The empty filter takes the first listed device, which is the good one although it was added
    // last.
    ASSERT_EQ(link.Open("", 1, 0), 0u);
    tag_QVL_CommStatus status;
    ASSERT_EQ(link.GetCommStatus(&status), 0u);
    EXPECT_STREQ(status.name, "port:1-1.2.3.4.5.6.7.8");
    link.Close(0);
    ExpectNothingHeld();
}

TEST_F(UsbTransportTest, ABootFilterTakesTheFirstListedDeviceEvenWhenALaterOneIsItExactly)
{
    // port:1-2 is a part of port:1-2.3, so with this order of adding even the exact name does not
    // reach the second device.
    AddDevice(BootDevice({2, 3}));
    AddDevice(BootDevice({2}));
    Driver_USB link;
    ASSERT_EQ(link.Open("port:1-2", 1, 0), 0u);
    tag_QVL_CommStatus status;
    ASSERT_EQ(link.GetCommStatus(&status), 0u);
    EXPECT_STREQ(status.name, "port:1-2.3");
}

TEST_F(UsbTransportTest, BootLinkKeepsTheRestOfAPacketForTheNextExchange)
{
    AddDevice(BootDevice({4}));
    // One full packet: the first exchange takes 10 bytes, and the link keeps the other 54 for the
    // second, which sends nothing.
    Bytes reply(64);
    std::iota(reply.begin(), reply.end(), 100);
    pipe.answer = [&](const Bytes& sent) { return sent.size() == 3 ? reply : Bytes(); };
    Driver_USB link;
    ASSERT_EQ(link.Open("", 1, 0), 0u);

    const u8 command[3] = {1, 2, 3};
    u8 got[64] = {};
    ASSERT_EQ(link.SendRecv(command, 3, got, 10), 0u);
    EXPECT_EQ(Bytes(got, got + 10), Bytes(reply.begin(), reply.begin() + 10));
    EXPECT_EQ(pipe.packetsSent, 1);
    const int reads = pipe.inTransfers;
    ASSERT_EQ(link.SendRecv(nullptr, 0, got, 54), 0u);
    EXPECT_EQ(Bytes(got, got + 54), Bytes(reply.begin() + 10, reply.end()));
    EXPECT_EQ(pipe.inTransfers, reads) << "nothing read from the device";

    // A longer reply comes in as many packets as it needs.
    Bytes longReply(200);
    std::iota(longReply.begin(), longReply.end(), 0);
    pipe.answer = [&](const Bytes&) { return longReply; };
    Bytes all(200);
    ASSERT_EQ(link.SendRecv(command, 1, all.data(), 200), 0u);
    EXPECT_EQ(all, longReply);
    // 200 bytes take four packets (3 * 64 = 192 leaves 8), and the one from the first exchange
    // makes five.
    EXPECT_EQ(pipe.packetsSent, 5);
}

TEST_F(UsbTransportTest, BootLinkFailsOnEmptyPacketsAndFailedTransfers)
{
    AddDevice(BootDevice({4}));
    Driver_USB link;
    u8 byte = 0;
    // Before Open the calls answer INVALID_STATE, but GetTimeout returns the time itself and so
    // gives 0.
    EXPECT_EQ(link.SendRecv(&byte, 1, &byte, 1), qvlerr::INVALID_STATE);
    EXPECT_EQ(link.SetTimeout(10), qvlerr::INVALID_STATE);
    EXPECT_EQ(link.GetTimeout(), 0u);
    ASSERT_EQ(link.Open("", 1, 0), 0u);

    // The transport hands an empty packet on as a successful receive of length 0; it is the link
    // that makes a failure of it.
    pipe.QueuePacket({});
    EXPECT_EQ(link.SendRecv(&byte, 1, &byte, 1), qvlerr::TOOL_COMMUNICATION);

    fake.failNext(0x82, LIBUSB_ERROR_PIPE);
    EXPECT_EQ(link.SendRecv(&byte, 1, &byte, 1), qvlerr::TOOL_COMMUNICATION);
    // The failing exchange does not take this packet, so it is still there for the link opened
    // again below.
    pipe.QueuePacket({7});
    EXPECT_EQ(link.SendRecv(&byte, 1, &byte, 1), qvlerr::TOOL_COMMUNICATION);  // until closed

    // Opening again without a Close clears the failure too.
    ASSERT_EQ(link.Open("", 1, 0), 0u);
    EXPECT_EQ(link.SendRecv(nullptr, 0, &byte, 1), 0u);
    EXPECT_EQ(byte, 7);
}

// The boot transport keeps one read waiting for the next packet between two
// calls. How each call comes out for each thing the device does: a look
// (a receive within a time of its own) and a glance (one for no time) that
// find nothing leave the link usable and the read waiting, and a glance ends
// no wait for want of a packet; a receive that times out gives its read up.
TEST_F(UsbTransportTest, BootReadsKeepOneReadWaiting)
{
    enum Call { RECEIVE, LOOK, GLANCE };
    enum Device { PACKET, EMPTY, NOTHING, STALL };
    // The same silence counts differently: a receive that finds nothing latches, a look or a
    // glance does not, while a stall latches both a receive and a look.
    const struct {
        const char* what;
        Call call;
        Device device;
        bool result;
        u32 length;
        bool latched;
        int quietEnds;  // ends of the read for want of a packet
    } cases[] = {
        {"receive, a packet", RECEIVE, PACKET, true, 3, false, 0},
        {"receive, an empty packet", RECEIVE, EMPTY, true, 0, false, 0},
        {"receive, nothing", RECEIVE, NOTHING, false, 0, true, 1},
        {"receive, a stall", RECEIVE, STALL, false, 0, true, 0},
        {"look, a packet", LOOK, PACKET, true, 3, false, 0},
        {"look, nothing in its time", LOOK, NOTHING, false, 0, false, 1},
        {"look, a stall", LOOK, STALL, false, 0, true, 0},
        {"glance, a packet come", GLANCE, PACKET, true, 3, false, 0},
        {"glance, nothing come", GLANCE, NOTHING, false, 0, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case from an empty fake: the filter below is empty, so a device left from
        // the case before would be found first.
        fake.reset();
        UsbBootPipe line;
        fake.AddBootDevice(BootDevice({4}), line);
        {
            // The inner scope destroys the transport before the counters are checked, and while
            // its pipe still exists.
            ORVLibUsb usb(USB_VENDOR_ID, USB_PRODUCT_ID_USB_BOOT);
            std::string name;
            ASSERT_EQ(usb.Find("", name), 0u);
            ASSERT_EQ(usb.Open(name), 0u);
            u8 packet[64] = {};
            u32 length = 99;
            // One packet is received up front, so that the transport already has its follow-up
            // read waiting when the case begins.
            line.QueuePacket({1});
            ASSERT_TRUE(usb.RecvPacket(packet, &length));
            EXPECT_EQ(fake.Counters().submitted, 1) << "the next read waits";

            if (c.device == PACKET) line.QueuePacket({7, 8, 9});
            if (c.device == EMPTY) line.QueuePacket({});
            if (c.device == STALL) fake.failNext(0x82, LIBUSB_ERROR_PIPE);
            const int quiet = fake.Counters().quietEnds;
            const bool received = c.call == RECEIVE ? usb.RecvPacket(packet, &length)
                                                    : usb.RecvPacketWithin(packet, &length, c.call == LOOK ? 7 : 0);
            EXPECT_EQ(received, c.result);
            // The first packet left the length at 1, so an expected 0 shows that a failing call
            // writes it as well.
            EXPECT_EQ(length, c.length);
            if (c.result && c.length == 3) {
                EXPECT_EQ(packet[2], 9);
            }
            EXPECT_EQ(fake.Counters().quietEnds - quiet, c.quietEnds);
            // A look that finds nothing ends its read once, yet a read is waiting again
            // afterwards; after a latched failure none is.
            EXPECT_EQ(fake.Counters().submitted, c.latched ? 0 : 1);

            // A failure latches until the device is closed.
            line.QueuePacket({0x55});
            EXPECT_EQ(usb.RecvPacket(packet, &length), !c.latched);
            EXPECT_EQ(usb.SetTimeout(100), !c.latched);
            usb.Close();
            EXPECT_EQ(fake.Counters().submitted, 0) << "the waiting read ends with the device";
            ASSERT_EQ(usb.Open(name), 0u);
            line.QueuePacket({0x66});
            EXPECT_TRUE(usb.RecvPacket(packet, &length)) << "usable again";
        }
        ExpectNothingHeld();
    }
}

TEST_F(UsbTransportTest, BootLinkTimeoutsAndNoOpenFlag)
{
    AddDevice(BootDevice({4}));
    Driver_USB link;
    // With this flag Open succeeds without creating a libusb context.
    EXPECT_EQ(link.Open("", 1, OPEN_FLAG_NOTHING), 0u);
    EXPECT_EQ(fake.Counters().contexts, 0);
    ASSERT_EQ(link.Open("", 1, 0), 0u);
    // A transfer gets 5000 ms on top of the time asked for: 100 becomes 5100 and 0 becomes 5000.
    // Zero is also stored as 5000, so GetTimeout does not return the 0 that was set.
    const struct {
        u32 ms, stored, transfer;
    } cases[] = {{0, 5000, 5000}, {100, 100, 5100}};
    for (const auto& c : cases) {
        ASSERT_EQ(link.SetTimeout(c.ms), 0u);
        EXPECT_EQ(link.GetTimeout(), c.stored);
        u8 byte = 1;
        ASSERT_EQ(link.SendRecv(&byte, 1, nullptr, 0), 0u);
        EXPECT_EQ(fake.Counters().lastTimeout, c.transfer);
    }
    // The link is open here; the pin and power test below asks the same of one that was never
    // opened.
    EXPECT_EQ(link.SetPowerSupply(330), qvlerr::NOT_SUPPORTED);
    EXPECT_EQ(link.SetBaudrate(12345), 0u);
}

// Past its time a read-off takes no more than the reads waiting hold, so a
// device that goes on sending does not hold the caller.
TEST_F(UsbTransportTest, BootLinkReadOffEndsWhileTheDeviceGoesOnSending)
{
    AddDevice(BootDevice({4}));
    Driver_USB link;
    ASSERT_EQ(link.Open("", 1, 0), 0u);
    // Far more packets than 20 ms should use up. Staying below half of them shows that the
    // read-off ended by itself and not for want of input.
    constexpr long SENDS = 1000000;
    pipe.chattering = SENDS;
    link.DiscardInputFor(20);
    EXPECT_LT(pipe.packetsSent, SENDS / 2);
    EXPECT_GT(pipe.packetsSent, 0);
}

// The boot pipe has no pins and no power: these answer "not supported" and
// record it, open or not.
TEST(UsbBootLinkTest, PinAndPowerOperationsAreNotSupported)
{
    Driver_USB link;
    tag_QVL_TargetStatus status{};
    u32 levels = 0;
    u32 directions = 0;
    u8 level = 0;
    // The operations run while the table is being built, on a link never opened; the loop only
    // compares their results.
    const struct {
        const char* name;
        u32 result;
    } cases[] = {
        {"GetTargetStatus", link.GetTargetStatus(&status)},
        {"SetPowerSupply", link.SetPowerSupply(330)},
        {"SetIO", link.SetIO(1, 1)},
        {"GetIO", link.GetIO(&levels, &directions)},
        {"SetReset", link.SetReset(1)},
        {"GetReset", link.GetReset(&level)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result, qvlerr::NOT_SUPPORTED) << c.name;
    // The calls above already left NOT_SUPPORTED as the recorded result. Without this reset the
    // last check would pass even if SetReset recorded nothing.
    SetResult(0);
    EXPECT_EQ(link.SetReset(0), qvlerr::NOT_SUPPORTED);
    EXPECT_EQ(GetResult(), qvlerr::NOT_SUPPORTED);
}

}  // namespace
