// Beside this program lies a libusb stand-in without the asynchronous
// transfer names, which only the USB boot link needs.
#include <gtest/gtest.h>

#include "api/core/Result.h"
#include "fakes/libusb/FakeLibusb.h"
#include "link/Driver_NoxaVeska.h"
#include "link/Driver_USB.h"
#include "link/UsbIds.h"

namespace {

TEST(LibusbWithoutAsyncTest, TheBootLinkNamesTheMissingFunctionAndTheOtherLinksWork)
{
    FakeLibusb fake;
    ASSERT_TRUE(fake.IsLoaded());
    UsbBootPipe pipe;
    fake.AddBootDevice(FakeLibusb::Device(USB_VENDOR_ID, USB_PRODUCT_ID_USB_BOOT, nullptr), pipe);

    Driver_USB boot;
    EXPECT_EQ(boot.Open("", 1, 0), qvlerr::TOOL_NOT_SUPPORTED);
    EXPECT_EQ(GetResultInternalMessage(), "Function not found: libusb_alloc_transfer");
    EXPECT_EQ(fake.Counters().claimed, 0);

    // The listing needs no transfer; the emulator link transfers synchronously.
    tag_QVL_CommListInfo records[2];
    u32 count = 0;
    ASSERT_TRUE(AbstractDriver::GetCommList(3, 2, records, &count));
    EXPECT_EQ(count, 1u);
    Driver_NoxaVeska emulator(12, 1);
    EXPECT_EQ(emulator.Open("", 2, 0), qvlerr::TOOL_NOT_FOUND);
}

}  // namespace
