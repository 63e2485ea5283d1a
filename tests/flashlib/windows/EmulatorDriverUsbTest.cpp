// The emulator driver over the Windows build's WinUSB link: the scripted
// system calls carry the bytes to and from the emulator simulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "api/core/ApiConstants.h"
#include "fakes/FakeClock.h"
#include "fakes/winusb/FakeUsbSystem.h"
#include "link/AbstractDriver.h"
#include "link/UsbIds.h"
#include "sim/EmulatorSim.h"
#include "windows/link/UsbDiscovery.h"

namespace {

// The driver's open, status and close run end to end against the simulator; the 0x01000000 put in
// first is what shows whether the open wrote new firmware.
TEST(EmulatorDriverUsbTest, AVeskaFoundAndOpenedByTheDriverTakesItsFirmwareAndAnswers)
{
    FakeClock clock;
    FakeUsbSystem fake;
    ScopedUsbSystem scope{fake};
    EmulatorSim sim;
    sim.emulatorType = TOOL_VESKA;
    sim.firmwareVersion = 0x01000000;  // older than the carried image, so the driver rewrites it
    sim.fpgaVersion = 0x0805;
    FakeUsbDevice& device = fake.AddDevice(FakeUsbSystem::DevicePath(USB_VENDOR_ID, USB_PRODUCT_ID_VESKA, "VK_000123"),
                                           USB_CLASS_MAKER_WINUSB);
    const std::string in = PipeChannel(0x81);
    size_t largestOut = 0;
    // Each piece the link writes goes into the simulator, and what that answers is queued for the
    // IN pipe before the write returns, so the driver's next read finds it without a second
    // thread.
    device.onWrite = [&](FakeUsbDevice& d, const std::string& channel, const std::vector<u8>& data) {
        if (channel != PipeChannel(0x02)) return;
        largestOut = std::max(largestOut, data.size());
        sim.Out(data.data(), static_cast<int>(data.size()));
        u8 reply[16384];
        for (int n; (n = sim.In(reply, sizeof(reply))) > 0;) d.QueueRead(in, std::vector<u8>(reply, reply + n));
    };

    // Declared last, so a failed ASSERT destroys the link while the simulator, the device and the
    // clock still exist.
    std::unique_ptr<AbstractDriver> link(AbstractDriver::CreateDriver(TOOL_VESKA, 1, nullptr));
    ASSERT_EQ(link->Open("000123", 2, 0), 0u);
    EXPECT_NE(sim.firmwareVersion, 0x01000000u);
    EXPECT_EQ(sim.monitorBlocks.size(), 0x20000u);
    EXPECT_EQ(largestOut, 4096u);
    EXPECT_TRUE(IsUsbDeviceInUse("VK_000123"));

    tag_QVL_CommStatus status;
    ASSERT_EQ(link->GetCommStatus(&status), 0u);
    EXPECT_STREQ(status.name, "000123");
    // The status keeps the version found at the open beside the one now running, so the two differ
    // after a rewrite.
    EXPECT_EQ(status.firmwareVersionAtOpen, 0x01000000u);
    EXPECT_EQ(status.firmwareVersion, sim.firmwareVersion);

    // Emptied so the codes below are those of the close alone.
    sim.log.clear();
    EXPECT_EQ(link->Close(0), 0u);
    EXPECT_EQ(sim.Codes(), (std::vector<u8>{0x64, 0x1D, 0xEE}));
    EXPECT_FALSE(IsUsbDeviceInUse("VK_000123"));
    link.reset();
    EXPECT_EQ(fake.OpenHandles(), 0u);
}

}  // namespace
