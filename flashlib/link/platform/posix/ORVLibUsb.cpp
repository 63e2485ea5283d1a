/*
 * Adapts the shared libusb device class to the USB boot link by supplying the endpoints, the
 * packet size and the port path as key. The factory and listing of the abstract class are defined
 * here too and answer only for the USB boot tool. An instance passes its calls to the one device
 * object it holds, and finding or opening first checks that packet reads are possible.
 */
#include "link/platform/posix/ORVLibUsb.h"

#include "link/AbstractDriver.h"
#include "link/UsbIds.h"
#include "link/platform/posix/VeskaLibUsb.h"

namespace {

// Bit 7 of a USB endpoint address gives the direction, so these are endpoint 1 out and endpoint 2
// in.
constexpr u8 ENDPOINT_OUT = 0x01;
constexpr u8 ENDPOINT_IN = 0x82;
constexpr u32 PACKET_SIZE = 64;

}  // namespace

AbstractORVUsb* AbstractORVUsb::CreateUsb(u32 tool)
{
    return tool == TOOL_USB_BOOT ? new ORVLibUsb(USB_VENDOR_ID, USB_PRODUCT_ID_USB_BOOT) : nullptr;
}

u32 AbstractORVUsb::GetCommList(u32 tool, u32 most, tag_QVL_CommListInfo* records)
{
    return tool == TOOL_USB_BOOT ? ORVLibUsb::GetCommList(USB_VENDOR_ID, USB_PRODUCT_ID_USB_BOOT, most, records) : 0;
}

ORVLibUsb::ORVLibUsb(u16 vendorId, u16 productId) : device_(vendorId, productId, LibUsbDevice::Key::PORT_NAME) {}

u32 ORVLibUsb::GetCommList(u16 vendorId, u16 productId, u32 most, tag_QVL_CommListInfo* records)
{
    // A temporary device object does the search, so listing leaves an open link's own object
    // alone.
    LibUsbDevice device(vendorId, productId, LibUsbDevice::Key::PORT_NAME);
    if (!device.HasContext()) return 0;
    std::vector<std::string> names;
    for (const LibUsbDevice::Entry& entry : device.List(nullptr)) names.push_back(entry.key);
    return FillCommList(names, most, records);
}

u32 ORVLibUsb::Find(const std::string& filter, std::string& name)
{
    // Cleared before the check, so a failed check does not leave the caller's old text in place.
    name.clear();
    if (const u32 missing = device_.CheckPacketReads()) return missing;
    return device_.Find(filter, name);
}

u32 ORVLibUsb::Open(const std::string& name)
{
    if (const u32 missing = device_.CheckPacketReads()) return missing;
    return device_.Open(name);
}

void ORVLibUsb::Close()
{
    device_.Close();
}

bool ORVLibUsb::SetTimeout(u32 milliseconds)
{
    return device_.SetTimeout(milliseconds);
}

bool ORVLibUsb::Send(u32 length, const u8* bytes)
{
    return device_.Send(ENDPOINT_OUT, length, bytes);
}

bool ORVLibUsb::RecvPacket(u8* buffer, u32* length)
{
    return device_.RecvPacket(ENDPOINT_IN, PACKET_SIZE, buffer, length);
}

bool ORVLibUsb::RecvPacketWithin(u8* buffer, u32* length, u32 milliseconds)
{
    return device_.RecvPacketWithin(ENDPOINT_IN, PACKET_SIZE, buffer, length, milliseconds);
}

bool ORVLibUsb::Expect(u32 bytes)
{
    return device_.ExpectPackets(ENDPOINT_IN, PACKET_SIZE, bytes);
}

std::string ORVLibUsb::GetName() const
{
    return device_.GetOpenKey();
}

u32 ORVLibUsb::GetRecvPacketSize() const
{
    return PACKET_SIZE;
}
