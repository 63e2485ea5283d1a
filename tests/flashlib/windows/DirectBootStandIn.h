#pragma once

// Tests of a direct-boot device on the stand-in system calls, reached
// through WinUSB (the parameter true) or through the maker's kernel driver,
// with the channels of its bulk pipes.
#include <gtest/gtest.h>

#include <string>

#include "fakes/winusb/FakeUsbSystem.h"
#include "link/UsbIds.h"
#include "windows/link/UsbDiscovery.h"

class DirectBootStandInTest : public ::testing::TestWithParam<bool> {
protected:
    DirectBootStandInTest()
    {
        // IN endpoint 0x81 first, OUT endpoint 0x01 second, 64 bytes each.
        FakeTransfer configuration;
        configuration.bytes = {9, 2, 32, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 2, 0xFF, 0, 0, 0,
                               7, 5, 0x81, 2, 64, 0, 0, 7, 5, 0x01, 2, 64, 0, 0};
        device->SetStandingAnswer(ControlChannel(0x80002004), configuration);
        device->controlReadsWaitForData = true;
    }

    FakeUsbSystem system;
    ScopedUsbSystem installed{system};
    const std::string out = GetParam() ? PipeChannel(0x01) : ControlChannel(0x80002094);
    const std::string in = GetParam() ? PipeChannel(0x82) : ControlChannel(0x80002018);
    FakeUsbDevice* device =
        &system.AddDevice(FakeUsbSystem::DevicePath(USB_VENDOR_ID, USB_PRODUCT_ID_USB_BOOT, "T1"), USB_CLASS_USB_DEVICE,
                          GetParam() ? FakeUsbSystem::SETUP_CLASS_USB_DEVICE : FakeUsbSystem::SETUP_CLASS_MAKER);
};

// Names the two runs of a test of this kind.
inline std::string DriverModeName(const ::testing::TestParamInfo<bool>& mode)
{
    return mode.param ? "WinUsb" : "Driver";
}
