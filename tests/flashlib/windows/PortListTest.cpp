// The pieces of the serial-port listing and of the port's error flags.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/core/ResultCodes.h"
#include "windows/link/PortList.h"
#include "windows/link/WindowsCOM.h"

namespace {

// Zero stands for a name that is not listed. The prefix is matched in upper case and the digits
// are read up to the first other character, so "COM7A" gives 7, while "COMX" has no digits and
// ends at 0 like "COM0".
TEST(PortNameTest, ListedPortsAreComFollowedByANumberAboveZero)
{
    struct Case {
        const char* name;
        u32 listed;
    } cases[] = {
        {"COM1", 1}, {"COM12", 12}, {"com3", 0}, {"COM0", 0}, {"COMX", 0},
        {"COM", 0},  {"COM7A", 7},  {"LPT1", 0}, {"COM255", 255},
    };
    for (const Case& c : cases) EXPECT_EQ(ListedPortNumber(c.name), c.listed) << c.name;
}

TEST(UsbInstanceIdTest, VendorProductAndSerialOfUsbDevicesOnly)
{
    // The outputs start with recognisable values, so that the rejected IDs below can show they
    // were left untouched.
    u16 vendor = 1, product = 2;
    std::string serial = "kept";
    ASSERT_TRUE(ParseUsbInstanceId("USB\\VID_0403&PID_6001\\A600ABCD", vendor, product, serial));
    EXPECT_EQ(vendor, 0x0403);
    EXPECT_EQ(product, 0x6001);
    EXPECT_EQ(serial, "A600ABCD");

    // In order: another bus, no serial part, one part too many, another prefix, no "&" between the
    // IDs, and a PID without its number.
    for (const char* id : {"ACPI\\PNP0501\\1", "USB\\VID_0403&PID_6001", "USB\\VID_0403&PID_6001\\A\\B",
                           "FTDIBUS\\VID_0403&PID_6001\\A", "USB\\VID_0403PID_6001\\A", "USB\\VID_0403&PID\\A"}) {
        vendor = 1, product = 2, serial = "kept";
        EXPECT_FALSE(ParseUsbInstanceId(id, vendor, product, serial)) << id;
        EXPECT_EQ(vendor, 1);
        EXPECT_EQ(product, 2);
        EXPECT_EQ(serial, "kept");
    }
}

// The device-setup database as the list reads it: one entry per device, in
// the database's order.
PortReader Database(const std::vector<PortEntry>& devices)
{
    // The devices are captured by value because callers pass a temporary list that is gone before
    // the reader runs. Returning false past the last entry ends the listing.
    return [devices](u32 index, PortEntry& entry) {
        if (index >= devices.size()) return false;
        entry = devices[index];
        // The number given in the test's entries is overwritten here, so they can all say 0.
        entry.number = ListedPortNumber(entry.name);
        return true;
    };
}

TEST(PortListTest, TheFirstCountPortsFoundAreListedInNumberOrder)
{
    const PortReader database = Database({
        {0, "COM10", "USB Serial Port", 0x0403, 0x6001},
        {0, "LPT1", "Printer Port", 0, 0},
        {0, "COM3", "Communications Port", 0, 0},
        {0, "COM1", "", 0, 0},
    });
    tag_QVL_CommListInfo records[3];
    ASSERT_EQ(ListPorts(database, 3, records), 3u);
    // Sorting goes by number; as text, "COM10" would come before "COM3".
    EXPECT_STREQ(records[0].name, "COM1");
    EXPECT_STREQ(records[1].name, "COM3");
    EXPECT_STREQ(records[2].name, "COM10");
    EXPECT_STREQ(records[1].description, "Communications Port");
    EXPECT_EQ(records[0].available, 1);
    EXPECT_EQ(records[1].reserved, 0u);
    // The vendor ID fills the upper 16 bits and the product ID the lower: 0x0403 and 0x6001 give
    // 0x04036001.
    EXPECT_EQ(records[2].reserved, 0x04036001u);

    // A short count takes the ports that come first in the database, not the lowest numbers.
    const struct {
        u32 count;
        std::vector<std::string> names;
    } cases[] = {{0, {}}, {1, {"COM10"}}, {2, {"COM3", "COM10"}}, {5, {"COM1", "COM3", "COM10"}}};
    // With a count of 2, COM10 is taken, LPT1 is passed over without using up the count, COM3 is
    // taken and COM1 is never reached; the two are then sorted.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        std::memset(records, 0xEE, sizeof(records));
        ASSERT_EQ(ListPorts(database, c.count, records), c.names.size());
        for (size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(records[i].name, c.names[i]);
        // The record after the last one written must keep its fill pattern. Three names fill the
        // array, leaving no such record to look at.
        if (c.names.size() < 3) {
            EXPECT_EQ(static_cast<u8>(records[c.names.size()].name[0]), 0xEE);
        }
    }
}

TEST(PortListTest, LongNamesAndDescriptionsAreCutToTheirFields)
{
    const std::string description = std::string(78, 'a') + "\x83\x7C" + "b";  // a two-byte character at 79
    tag_QVL_CommListInfo record;
    ASSERT_EQ(ListPorts(Database({{0, "COM5" + std::string(70, 'x'), description, 0, 0}}), 1, &record), 1u);
    // Four characters and 59 more make 63, which leaves one byte for the terminator. The
    // description is cut by bytes after 79, splitting the two-byte character.
    EXPECT_EQ(std::string(record.name), "COM5" + std::string(59, 'x'));
    EXPECT_EQ(std::string(record.description), std::string(78, 'a') + "\x83");
}

// Flags are tried in the order frame, parity, overrun, break, then anything else. CE_BREAK |
// CE_RXOVER stops at break and gives 0, though CE_RXOVER alone is an error.
TEST(CommErrorTest, FirstMatchingFlagDecides)
{
    struct Case {
        DWORD flags;
        u32 code;
    } cases[] = {
        {0, 0},
        {CE_FRAME, qvlerr::FRAMING},
        {CE_FRAME | CE_RXPARITY | CE_OVERRUN, qvlerr::FRAMING},
        {CE_RXPARITY | CE_OVERRUN, qvlerr::PARITY},
        {CE_OVERRUN | CE_BREAK, qvlerr::OVERRUN},
        {CE_BREAK, 0},
        {CE_RXOVER, qvlerr::TOOL_COMMUNICATION},
        // The first match wins: a break with any flag not named above it is no error.
        {CE_BREAK | CE_RXOVER, 0},
        {CE_BREAK | CE_FRAME, qvlerr::FRAMING},
    };
    for (const Case& c : cases) EXPECT_EQ(CommErrorResult(c.flags), c.code) << std::hex << c.flags;
}

}  // namespace
