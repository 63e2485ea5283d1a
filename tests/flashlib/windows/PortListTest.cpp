// The pieces of the serial-port listing and of the port's error flags.
#include <gtest/gtest.h>

#include <cstring>

#include "api/core/ResultCodes.h"
#include "windows/link/PortList.h"
#include "windows/link/WindowsCOM.h"

namespace {

TEST(PortNameTest, OpenTakesComPortsOnlyAndTheListingItsOwnRule)
{
    struct Case {
        const char* name;
        bool opens;
        u32 listed;
    } cases[] = {
        {"COM1", true, 1},     {"COM12", true, 12}, {"com3", true, 0},   {"COM0", false, 0},
        {"COMX", false, 0},    {"COM", false, 0},   {"COM7A", false, 7}, {"\\\\.\\PhysicalDrive0", false, 0},
        {"LPT1", false, 0},    {"COM255", true, 255},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsComPortName(c.name), c.opens) << c.name;
        EXPECT_EQ(ListedPortNumber(c.name), c.listed) << c.name;
    }
}

TEST(UsbInstanceIdTest, VendorProductAndSerialOfUsbDevicesOnly)
{
    u16 vendor = 1, product = 2;
    std::string serial = "kept";
    ASSERT_TRUE(ParseUsbInstanceId("USB\\VID_0403&PID_6001\\A600ABCD", vendor, product, serial));
    EXPECT_EQ(vendor, 0x0403);
    EXPECT_EQ(product, 0x6001);
    EXPECT_EQ(serial, "A600ABCD");

    for (const char* id : {"ACPI\\PNP0501\\1", "USB\\VID_0403&PID_6001", "USB\\VID_0403&PID_6001\\A\\B",
                           "FTDIBUS\\VID_0403&PID_6001\\A", "USB\\VID_0403PID_6001\\A", "USB\\VID_0403&PID\\A"}) {
        vendor = 1, product = 2, serial = "kept";
        EXPECT_FALSE(ParseUsbInstanceId(id, vendor, product, serial)) << id;
        EXPECT_EQ(vendor, 1);
        EXPECT_EQ(product, 2);
        EXPECT_EQ(serial, "kept");
    }
}

TEST(PortListTest, PortsInNumberOrderAndTheLowestKeptWhenTheCountIsShort)
{
    std::vector<PortEntry> entries = {
        {10, "COM10", "USB Serial Port", 0x0403, 0x6001},
        {3, "COM3", "Communications Port", 0, 0},
        {1, "COM1", "", 0, 0},
    };
    tag_QVL_CommListInfo records[3];
    ASSERT_EQ(WritePortList(entries, 3, records), 3u);
    EXPECT_STREQ(records[0].name, "COM1");
    EXPECT_STREQ(records[1].name, "COM3");
    EXPECT_STREQ(records[2].name, "COM10");
    EXPECT_STREQ(records[1].description, "Communications Port");
    EXPECT_EQ(records[0].available, 1);
    EXPECT_EQ(records[1].reserved, 0u);
    EXPECT_EQ(records[2].reserved, 0x04036001u);

    std::memset(records, 0xEE, sizeof(records));
    ASSERT_EQ(WritePortList(entries, 2, records), 2u);
    EXPECT_STREQ(records[0].name, "COM1");
    EXPECT_STREQ(records[1].name, "COM3");
    EXPECT_EQ(static_cast<u8>(records[2].name[0]), 0xEE);
}

TEST(PortListTest, LongDescriptionsAreCutBetweenCharacters)
{
    // 78 ASCII bytes and a three-byte character: the character does not fit in 79 bytes.
    const std::string text = std::string(78, 'a') + "\xE6\x97\xA5" + "b";
    tag_QVL_CommListInfo record;
    ASSERT_EQ(WritePortList({{5, "COM5", text, 0, 0}}, 1, &record), 1u);
    EXPECT_EQ(std::string(record.description), std::string(78, 'a'));
    EXPECT_EQ(CutUtf8(std::string(76, 'a') + "\xE6\x97\xA5" + "b", 79), std::string(76, 'a') + "\xE6\x97\xA5");
}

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
        {CE_BREAK | CE_RXOVER, qvlerr::TOOL_COMMUNICATION},
    };
    for (const Case& c : cases) EXPECT_EQ(CommErrorResult(c.flags), c.code) << std::hex << c.flags;
}

}  // namespace
