// Finding the maker's USB devices through device setup, and the in-use
// marker, over the scripted system calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/core/ApiConstants.h"
#include "fakes/winusb/FakeUsbSystem.h"
#include "link/AbstractUsb.h"
#include "link/UsbIds.h"
#include "windows/link/UsbDiscovery.h"

namespace {

// This has to match the name the discovery code gives its semaphore, or a test posing as another
// process would hold something unrelated.
std::string MarkerName(const std::string& serial)
{
    return "ParlexDLL_USB_Semaphore" + serial;
}

// The path is split at "#" into exactly four parts: prefix, IDs, serial and class GUID. The serial
// comes back in upper case and may be empty. Hex digits are read up to the first other character,
// so "12G4" gives 0x0012, and text after the product ID, such as "&MI_00", is ignored.
TEST(UsbDevicePathTest, FourPartsWithVendorAndProductAtTheirPlaces)
{
    struct Case {
        const char* path;
        bool parsed;
        u16 vendorId;
        u16 productId;
        const char* serial;
    } cases[] = {
        {"\\\\?\\usb#vid_fff0&pid_0003#ab_x123#{guid}", true, 0xFFF0, 0x0003, "AB_X123"},
        {"\\\\?\\USB#VID_1234&PID_56#S1#{GUID}", true, 0x1234, 0x0056, "S1"},
        {"\\\\?\\USB#VID_1234&PID_5678&MI_00#S2#{GUID}", true, 0x1234, 0x5678, "S2"},
        {"\\\\?\\USB#VID_12G4&PID_5678##{GUID}", true, 0x0012, 0x5678, ""},
        {"\\\\?\\USB#VID_1234&PID_5678#S3", false, 0, 0, ""},
        {"\\\\?\\USB#VID_1234&PID_5678#S4#{GUID}#MORE", false, 0, 0, ""},
        {"\\\\?\\USB#VID_1234#S5#{GUID}", false, 0, 0, ""},
        {"\\\\?\\USB#VID_1234&PIX_5678#S6#{GUID}", false, 0, 0, ""},
        {"\\\\?\\USB#XID_1234&PID_5678#S7#{GUID}", false, 0, 0, ""},
        {"", false, 0, 0, ""},
    };
    for (const Case& c : cases) {
        // A path that is refused must leave these starting values in place.
        u16 vendorId = 0xAAAA;
        u16 productId = 0xBBBB;
        std::string serial = "kept";
        ASSERT_EQ(ParseUsbDevicePath(c.path, vendorId, productId, serial), c.parsed) << c.path;
        EXPECT_EQ(vendorId, c.parsed ? c.vendorId : 0xAAAA) << c.path;
        EXPECT_EQ(productId, c.parsed ? c.productId : 0xBBBB) << c.path;
        EXPECT_EQ(serial, c.parsed ? c.serial : "kept") << c.path;
    }
}

TEST(UsbDevicePathTest, DeviceNameIsTheSerialAfterItsFirstUnderscore)
{
    // The split is at the first underscore, so "A_B_C" keeps "B_C"; a serial without one is its
    // own name.
    const std::pair<const char*, const char*> cases[] = {
        {"AB_X123", "X123"}, {"X123", "X123"}, {"A_B_C", "B_C"}, {"_X", "X"}, {"", ""}};
    for (const auto& c : cases) EXPECT_EQ(UsbDeviceName(c.first), c.second) << c.first;
}

class UsbDiscoveryTest : public ::testing::Test {
protected:
    FakeUsbDevice& AddEmulator(const GUID& interfaceClass, u16 productId, const std::string& serial,
                               const GUID& setupClass = FakeUsbSystem::SETUP_CLASS_USB_DEVICE)
    {
        return fake.AddDevice(FakeUsbSystem::DevicePath(USB_VENDOR_ID, productId, serial), interfaceClass, setupClass);
    }

    std::vector<tag_QVL_CommListInfo> List(u32 tool, u32 count)
    {
        // The spare record gives a write one past the count somewhere to land, so that the check
        // on the returned number can report it.
        std::vector<tag_QVL_CommListInfo> records(count + 1);
        const u32 written = AbstractUsb::GetCommList(tool, count, records.data());
        EXPECT_LE(written, count);
        records.resize(written);
        return records;
    }

    FakeUsbSystem fake;
    // Declared after the fake because it is built from it; members are destroyed in reverse order,
    // so the scope ends while the fake still exists.
    ScopedUsbSystem scope{fake};
};

TEST_F(UsbDiscoveryTest, PathsComeUpperCasedInOrderThroughTheTwoStepDetailRead)
{
    // The fake hands out lower-case paths here, so the upper case expected below has to come from
    // the code under test.
    fake.lowerCasePaths = true;
    AddEmulator(USB_CLASS_MAKER_WINUSB, USB_PRODUCT_ID_VESKA, "ab_first");
    AddEmulator(USB_CLASS_MAKER_DRIVER, USB_PRODUCT_ID_NOXA, "other_class");
    AddEmulator(USB_CLASS_MAKER_WINUSB, USB_PRODUCT_ID_VESKA, "ab_second");

    const std::vector<std::string> paths = ListDeviceInterfaces(USB_CLASS_MAKER_WINUSB);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0], "\\\\?\\USB#VID_FFF0&PID_0001#AB_FIRST#{A5DCBF10-6530-11D2-901F-00C04FB951ED}");
    EXPECT_NE(paths[1].find("#AB_SECOND#"), std::string::npos);

    // Each path is read by asking its size without a buffer, then with
    // exactly that much room (the stand-in refuses a record of the wrong size).
    const DWORD needed = static_cast<DWORD>(4 + paths[0].size() + 1);
    // Two paths at two reads each make four sizes. The exact size is the 4-byte size field at the
    // head of the record, the path's characters and the terminator.
    ASSERT_EQ(fake.DetailSizes().size(), 4u);
    EXPECT_EQ(fake.DetailSizes()[0], 0u);
    EXPECT_EQ(fake.DetailSizes()[1], needed);
    EXPECT_EQ(fake.OpenHandles(), 0u) << "the device set is given back";
}

TEST_F(UsbDiscoveryTest, NoDeviceSetGivesNoPaths)
{
    AddEmulator(USB_CLASS_MAKER_WINUSB, USB_PRODUCT_ID_VESKA, "ab_one");
    // A matching device is present, so the empty results come from the failed device set and not
    // from an empty system.
    fake.failClassDevs = true;
    EXPECT_TRUE(ListDeviceInterfaces(USB_CLASS_MAKER_WINUSB).empty());
    EXPECT_EQ(List(TOOL_VESKA, 4).size(), 0u);
    EXPECT_FALSE(IsWinUsbDevice(USB_CLASS_MAKER_WINUSB, FakeUsbSystem::DevicePath(USB_VENDOR_ID, USB_PRODUCT_ID_VESKA, "ab_one")));
}

TEST_F(UsbDiscoveryTest, OnlyTheFirst32InterfacesAreSeen)
{
    for (int i = 0; i < 40; ++i) AddEmulator(USB_CLASS_USB_DEVICE, USB_PRODUCT_ID_USB_BOOT, "D" + std::to_string(i));
    const std::vector<std::string> paths = ListDeviceInterfaces(USB_CLASS_USB_DEVICE);
    ASSERT_EQ(paths.size(), 32u);
    EXPECT_NE(paths[31].find("#D31#"), std::string::npos);
    // The limit ends the loop itself: a 33rd interface is not even asked for, although 40 exist.
    EXPECT_EQ(fake.Count("EnumDeviceInterfaces"), 32u);
}

TEST_F(UsbDiscoveryTest, EachToolListsItsModelOfItsClassByDeviceName)
{
    AddEmulator(USB_CLASS_MAKER_DRIVER, USB_PRODUCT_ID_DURRA, "DU_D1", FakeUsbSystem::SETUP_CLASS_MAKER);
    AddEmulator(USB_CLASS_MAKER_DRIVER, USB_PRODUCT_ID_NOXA, "NX_N1", FakeUsbSystem::SETUP_CLASS_MAKER);
    AddEmulator(USB_CLASS_MAKER_WINUSB, USB_PRODUCT_ID_VESKA_LITE, "VL_L1");
    AddEmulator(USB_CLASS_MAKER_WINUSB, USB_PRODUCT_ID_VESKA, "AB_X123");
    AddEmulator(USB_CLASS_MAKER_WINUSB, USB_PRODUCT_ID_VESKA, "X124");
    fake.AddDevice(FakeUsbSystem::DevicePath(0x1234, USB_PRODUCT_ID_VESKA, "FOREIGN"), USB_CLASS_MAKER_WINUSB,
                   FakeUsbSystem::SETUP_CLASS_USB_DEVICE);
    // A Veska product ID under the other class is not a tool 12 device.
    AddEmulator(USB_CLASS_MAKER_DRIVER, USB_PRODUCT_ID_VESKA, "WRONG_CLASS", FakeUsbSystem::SETUP_CLASS_MAKER);

    // A device is listed when its vendor, product and interface class all fit the tool. Names lose
    // their prefix up to the first underscore, so "AB_X123" becomes "X123", and the foreign
    // vendor's device appears under no tool.
    const struct {
        u32 tool;
        std::vector<std::string> names;
    } cases[] = {
        {TOOL_NOXA, {"N1"}},
        {TOOL_DURRA, {"D1"}},
        {TOOL_VESKA, {"X123", "X124"}},
        {TOOL_VESKA_LITE, {"L1"}},
        {TOOL_USB_BOOT, {}},
        {TOOL_SERIAL, {}},
    };
    for (const auto& c : cases) {
        const std::vector<tag_QVL_CommListInfo> records = List(c.tool, 8);
        ASSERT_EQ(records.size(), c.names.size()) << c.tool;
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_STREQ(records[i].name, c.names[i].c_str()) << c.tool;
            EXPECT_STREQ(records[i].description, "");
            EXPECT_EQ(records[i].available, 1);
            EXPECT_EQ(records[i].reserved, 0u);
        }
    }
    // Two Veska devices are present, yet without a place for records the result is 0.
    EXPECT_EQ(AbstractUsb::GetCommList(TOOL_VESKA, 8, nullptr), 0u);
}

// With a count of 1, the one path examined belongs to the Lite model, so the Veska tool finds
// nothing even though its device is next. A count of 2 reaches it and yields one record. A caller
// passing a small count can therefore miss devices that are there.
TEST_F(UsbDiscoveryTest, TheCountBoundsThePathsExaminedNotTheRecords)
{
    AddEmulator(USB_CLASS_MAKER_WINUSB, USB_PRODUCT_ID_VESKA_LITE, "VL_FIRST");
    AddEmulator(USB_CLASS_MAKER_WINUSB, USB_PRODUCT_ID_VESKA, "AB_SECOND");
    EXPECT_EQ(List(TOOL_VESKA, 1).size(), 0u);
    ASSERT_EQ(List(TOOL_VESKA, 2).size(), 1u);
    EXPECT_EQ(List(TOOL_VESKA_LITE, 1).size(), 1u);
}

TEST_F(UsbDiscoveryTest, AnEmulatorHeldElsewhereIsListedUnavailableAndListingReservesNothing)
{
    AddEmulator(USB_CLASS_MAKER_WINUSB, USB_PRODUCT_ID_VESKA, "AB_HELD1");
    AddEmulator(USB_CLASS_MAKER_WINUSB, USB_PRODUCT_ID_VESKA, "AB_FREE1");
    // Another process's link holds the first through the same named semaphore.
    HANDLE other = ::CreateSemaphoreA(nullptr, 0, 1, MarkerName("AB_HELD1").c_str());
    // The semaphore's existence is what marks the device, whatever its count: while a handle to
    // that name is open anywhere, the emulator reads as in use.
    ASSERT_NE(other, nullptr);

    std::vector<tag_QVL_CommListInfo> records = List(TOOL_VESKA, 4);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].available, 0);
    EXPECT_EQ(records[1].available, 1);
    // Checking availability must leave no handle open, because a leftover one would make the free
    // emulator look taken from then on.
    EXPECT_EQ(fake.OpenHandles(), 0u);

    HANDLE marker = AcquireUsbDeviceMarker("AB_FREE1");
    EXPECT_NE(marker, nullptr) << "listing left the free emulator free";
    // Closed through the same system layer that made it, which keeps the fake's count of open
    // handles right.
    if (marker != nullptr) CurrentUsbSystem().CloseHandle(marker);

    ::CloseHandle(other);
    // The name vanished with its last handle, so a fresh listing finds the first emulator
    // available without any reset.
    records = List(TOOL_VESKA, 4);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].available, 1);
}

TEST_F(UsbDiscoveryTest, OneMarkerPerEmulatorUntilItsHandleCloses)
{
    HANDLE first = AcquireUsbDeviceMarker("AB_MARK1");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(IsUsbDeviceInUse("AB_MARK1"));
    // A second request is refused even within the same process, so the marker is not shared or
    // counted per owner.
    EXPECT_EQ(AcquireUsbDeviceMarker("AB_MARK1"), nullptr);
    EXPECT_FALSE(IsUsbDeviceInUse("AB_MARK2"));

    // Closing the handle is the whole release; there is no separate call to give the marker back.
    CurrentUsbSystem().CloseHandle(first);
    EXPECT_FALSE(IsUsbDeviceInUse("AB_MARK1"));
    HANDLE again = AcquireUsbDeviceMarker("AB_MARK1");
    EXPECT_NE(again, nullptr);
    CurrentUsbSystem().CloseHandle(again);
    EXPECT_EQ(fake.OpenHandles(), 0u);
}

// When the semaphore cannot be created, nothing proves the device free, so the answer falls on the
// side of in use and no marker is handed out.
TEST_F(UsbDiscoveryTest, AMarkerThatCannotBeMadeCountsAsInUse)
{
    fake.failSemaphores = true;
    EXPECT_TRUE(IsUsbDeviceInUse("AB_NOMARK"));
    EXPECT_EQ(AcquireUsbDeviceMarker("AB_NOMARK"), nullptr);
}

TEST_F(UsbDiscoveryTest, WinUsbDevicesAreTheOnesOfTheUsbDeviceSetupClass)
{
    // Both devices share the interface class and differ in their setup class alone, so that is
    // what decides between them below.
    AddEmulator(USB_CLASS_MAKER_WINUSB, USB_PRODUCT_ID_VESKA, "AB_DRIVER", FakeUsbSystem::SETUP_CLASS_MAKER);
    AddEmulator(USB_CLASS_MAKER_WINUSB, USB_PRODUCT_ID_VESKA, "AB_WINUSB");
    const std::vector<std::string> paths = ListDeviceInterfaces(USB_CLASS_MAKER_WINUSB);
    ASSERT_EQ(paths.size(), 2u);

    // Paths keep the order in which the devices were added: index 0 is AB_DRIVER and index 1 is
    // AB_WINUSB.
    EXPECT_FALSE(IsWinUsbDevice(USB_CLASS_MAKER_WINUSB, paths[0]));
    EXPECT_TRUE(IsWinUsbDevice(USB_CLASS_MAKER_WINUSB, paths[1]));
    EXPECT_TRUE(IsWinUsbDevice(USB_CLASS_MAKER_WINUSB, FakeUsbSystem::DevicePath(USB_VENDOR_ID, USB_PRODUCT_ID_VESKA, "ab_winusb")))
        << "the path matches in any letter case";
    // A path that matches no present device gives false, the same answer as a device of another
    // setup class.
    EXPECT_FALSE(IsWinUsbDevice(USB_CLASS_MAKER_WINUSB, FakeUsbSystem::DevicePath(USB_VENDOR_ID, USB_PRODUCT_ID_VESKA, "AB_GONE")));
    EXPECT_FALSE(IsWinUsbDevice(USB_CLASS_MAKER_DRIVER, paths[1])) << "only the class asked is searched";
    EXPECT_EQ(fake.OpenHandles(), 0u);
}

}  // namespace
