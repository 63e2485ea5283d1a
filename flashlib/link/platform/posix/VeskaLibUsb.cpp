/*
 * Adapts the shared libusb device class to the two Veska tools, which differ here only in their
 * product id. The factory and listing of the abstract class choose that id from the tool number,
 * and an instance then passes its calls to its device object with the endpoints fixed here. The
 * listing helper is shared with the USB boot link.
 */
#include "link/platform/posix/VeskaLibUsb.h"

#include <algorithm>
#include <cstring>

#include "api/core/Utility.h"
#include "link/AbstractDriver.h"
#include "link/UsbIds.h"

namespace {

constexpr u8 ENDPOINT_OUT = 0x02;
constexpr u8 ENDPOINT_IN = 0x81;

}  // namespace

// With 5 names and room for 3, three records are written and 5 is returned, so a caller must not
// read as many records as the result says without comparing it with its own limit.
u32 FillCommList(const std::vector<std::string>& names, u32 most, tag_QVL_CommListInfo* records)
{
    const size_t filled = std::min<size_t>(names.size(), most);
    for (size_t i = 0; i < filled; ++i) {
        tag_QVL_CommListInfo& record = records[i];
        // Zeroed first, so fields not set below do not keep the caller's old bytes.
        std::memset(&record, 0, sizeof(record));
        string_CopyTo(names[i], record.name, sizeof(record.name), true);
        record.available = 1;
    }
    return static_cast<u32>(names.size());
}

// The caller receives a new object to own, or null for a tool that has no link here.
AbstractUsb* AbstractUsb::CreateUsb(u32 tool)
{
    switch (tool) {
    case TOOL_VESKA: return new VeskaLibUsb(USB_VENDOR_ID, USB_PRODUCT_ID_VESKA);
    case TOOL_VESKA_LITE: return new VeskaLibUsb(USB_VENDOR_ID, USB_PRODUCT_ID_VESKA_LITE);
    default: return nullptr;
    }
}

u32 AbstractUsb::GetCommList(u32 tool, u32 most, tag_QVL_CommListInfo* records)
{
    switch (tool) {
    case TOOL_VESKA: return VeskaLibUsb::GetCommList(USB_VENDOR_ID, USB_PRODUCT_ID_VESKA, most, records);
    case TOOL_VESKA_LITE: return VeskaLibUsb::GetCommList(USB_VENDOR_ID, USB_PRODUCT_ID_VESKA_LITE, most, records);
    default: return 0;
    }
}

VeskaLibUsb::VeskaLibUsb(u16 vendorId, u16 productId)
    : device_(vendorId, productId, LibUsbDevice::Key::SERIAL_NUMBER)
{
}

u32 VeskaLibUsb::GetCommList(u16 vendorId, u16 productId, u32 most, tag_QVL_CommListInfo* records)
{
    LibUsbDevice device(vendorId, productId, LibUsbDevice::Key::SERIAL_NUMBER);
    if (!device.HasContext()) return 0;
    std::vector<std::string> names;
    for (const LibUsbDevice::Entry& entry : device.List(nullptr)) names.push_back(serial_to_name(entry.key));
    return FillCommList(names, most, records);
}

u32 VeskaLibUsb::Find(const std::string& filter, std::string& name)
{
    return device_.Find(filter, name);
}

u32 VeskaLibUsb::Open(const std::string& serialNumber)
{
    return device_.Open(serialNumber);
}

void VeskaLibUsb::Close()
{
    device_.Close();
}

bool VeskaLibUsb::SetTimeout(u32 milliseconds)
{
    return device_.SetTimeout(milliseconds);
}

bool VeskaLibUsb::Send(u32 length, const u8* bytes)
{
    return device_.Send(ENDPOINT_OUT, length, bytes);
}

bool VeskaLibUsb::Recv(u32 length, u8* buffer)
{
    return device_.Recv(ENDPOINT_IN, length, buffer);
}

std::string VeskaLibUsb::GetName() const
{
    // Uses the same conversion as the listing, while opening takes the serial number itself.
    return serial_to_name(device_.GetOpenKey());
}
