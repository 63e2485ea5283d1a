// What a USB device and device setup hand the Windows links: the
// configuration descriptor a direct-boot device's driver returns, the device
// path built from the device's own serial, a device instance ID and the port
// names and descriptions of the serial ports. No content may crash a reader;
// an endpoint taken moves data and has a place among the descriptors, a path
// or instance ID taken apart gives a serial that holds no separator, and the
// port list holds at most the ports asked for, in number order, each field
// ended within its record.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "windows/link/PortList.h"
#include "windows/link/UsbDevicePath.h"
#include "windows/link/UsbEndpointWalk.h"

namespace {

// The input as a port database: one device a line, its name and description
// apart by a tab, the name no longer than the registry value the list reads.
std::vector<PortEntry> Devices(const std::string& text)
{
    std::vector<PortEntry> devices;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        const size_t tab = line.find('\t');
        PortEntry entry;
        entry.name = line.substr(0, std::min<size_t>(tab, 63));
        if (tab != std::string::npos) entry.description = line.substr(tab + 1);
        devices.push_back(entry);
        at = end + 1;
    }
    return devices;
}

void CheckPortList(const std::string& text, u32 count)
{
    const std::vector<PortEntry> devices = Devices(text);
    const PortReader read = [&](u32 index, PortEntry& entry) {
        if (index >= devices.size()) return false;
        entry = devices[index];
        entry.number = ListedPortNumber(entry.name);
        return true;
    };
    tag_QVL_CommListInfo records[8];
    const u32 written = ListPorts(read, count, records);
    if (written > count) __builtin_trap();
    u32 previous = 0;
    for (u32 i = 0; i < written; ++i) {
        const tag_QVL_CommListInfo& record = records[i];
        if (memchr(record.name, 0, sizeof(record.name)) == nullptr) __builtin_trap();
        if (memchr(record.description, 0, sizeof(record.description)) == nullptr) __builtin_trap();
        const u32 number = ListedPortNumber(record.name);
        if (number == 0 || number < previous || record.available != 1) __builtin_trap();
        previous = number;
    }
}

}  // namespace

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

    serial = "unchanged";
    vendorId = productId = 0;
    if (ParseUsbInstanceId(path, vendorId, productId, serial)) {
        if (serial.find('\\') != std::string::npos) __builtin_trap();
    } else if (serial != "unchanged" || vendorId != 0 || productId != 0) {
        __builtin_trap();
    }

    CheckPortList(path, size == 0 ? 0 : data[0] % 9);
    return 0;
}
