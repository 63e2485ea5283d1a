// What a USB device and device setup hand the Windows links: the
// configuration descriptor a direct-boot device's driver returns, and the
// device path built from the device's own serial. No content may crash either
// reader; an endpoint taken moves data and has a place among the descriptors,
// and a path taken apart gives a serial that holds no separator.
#include <cstddef>
#include <cstdint>
#include <string>

#include "windows/link/UsbDevicePath.h"
#include "windows/link/UsbEndpointWalk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    size_t endpointDescriptors = 0;
    for (size_t at = 0; at + 1 < size && data[at] >= 2 && data[at] <= size - at; at += data[at])
        endpointDescriptors += data[at + 1] == 5 ? 1 : 0;
    const UsbEndpoints endpoints = WalkConfigurationDescriptor(data, size);
    if (endpoints.hasIn && (endpoints.inPacketSize == 0 || endpoints.inIndex >= endpointDescriptors)) __builtin_trap();
    if (endpoints.hasOut && (endpoints.outPacketSize == 0 || endpoints.outIndex >= endpointDescriptors))
        __builtin_trap();

    const std::string path(reinterpret_cast<const char*>(data), size);
    u16 vendorId = 0;
    u16 productId = 0;
    std::string serial = "unchanged";
    if (ParseUsbDevicePath(path, vendorId, productId, serial)) {
        if (serial.find('#') != std::string::npos) __builtin_trap();
        if (UsbDeviceName(serial).size() > serial.size()) __builtin_trap();
    } else if (serial != "unchanged" || vendorId != 0 || productId != 0) {
        __builtin_trap();
    }
    return 0;
}
