#include "windows/link/ORVWinUsb.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "api/core/ApiConstants.h"
#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "api/core/Utility.h"
#include "link/UsbIds.h"
#include "windows/link/UsbDiscovery.h"
#include "windows/link/UsbEndpointWalk.h"

namespace {

constexpr UCHAR PIPE_OUT = 0x01;
constexpr UCHAR PIPE_IN = 0x82;
constexpr u32 WINUSB_PIECE = 4096;
constexpr u32 OPEN_TIMEOUT_MS = 10000;
// Two frames of a full-speed host controller.
constexpr u32 REISSUED_READ_MS = 2;

// The kernel driver's codes; the transfer codes step by 4 per endpoint index.
constexpr DWORD IOCTL_CONFIGURATION_DESCRIPTOR = 0x80002004;
constexpr DWORD IOCTL_READ_PACKET = 0x80002018;
constexpr DWORD IOCTL_WRITE = 0x80002090;
constexpr DWORD CONFIGURATION_BUFFER = 512;
constexpr DWORD CONFIGURATION_HEADER = 9;

// The direct-boot devices present, with their paths and labels.
struct DirectBootDevice {
    std::string path;
    std::string label;
};

std::vector<DirectBootDevice> ListDirectBootDevices(u16 vendorId, u16 productId, size_t most)
{
    std::vector<DirectBootDevice> devices;
    std::vector<std::string> paths = ListDeviceInterfaces(USB_CLASS_USB_DEVICE);
    if (paths.size() > most) paths.resize(most);
    for (std::string& path : paths) {
        u16 deviceVendorId = 0;
        u16 deviceProductId = 0;
        std::string serial;
        if (!ParseUsbDevicePath(path, deviceVendorId, deviceProductId, serial)) continue;
        if (deviceVendorId != vendorId || deviceProductId != productId) continue;
        devices.push_back({std::move(path), DirectBootLabel(vendorId, productId, serial)});
    }
    return devices;
}

}  // namespace

std::string DirectBootLabel(u16 vendorId, u16 productId, const std::string& serial)
{
    if (serial.empty()) return std::string();
    return string_Format("VID_%04X&PID_%04X\\%s", vendorId, productId, serial.c_str());
}

AbstractORVUsb* AbstractORVUsb::CreateUsb(u32 tool)
{
    return tool == TOOL_USB_BOOT ? new ORVWinUsb(USB_VENDOR_ID, USB_PRODUCT_ID_USB_BOOT) : nullptr;
}

u32 AbstractORVUsb::GetCommList(u32 tool, u32 most, tag_QVL_CommListInfo* records)
{
    if (tool != TOOL_USB_BOOT || records == nullptr) return 0;
    const std::vector<DirectBootDevice> devices = ListDirectBootDevices(USB_VENDOR_ID, USB_PRODUCT_ID_USB_BOOT, most);
    for (size_t i = 0; i < devices.size(); ++i) {
        tag_QVL_CommListInfo& record = records[i];
        std::memset(&record, 0, sizeof(record));
        string_CopyTo(devices[i].label, record.name, sizeof(record.name), true);
        record.available = 1;
    }
    return static_cast<u32>(devices.size());
}

ORVWinUsb::ORVWinUsb(u16 vendorId, u16 productId) : vendorId_(vendorId), productId_(productId) {}

ORVWinUsb::~ORVWinUsb()
{
    Close();
}

u32 ORVWinUsb::Find(const std::string& filter, std::string& path)
{
    for (const DirectBootDevice& device : ListDirectBootDevices(vendorId_, productId_, SIZE_MAX)) {
        if (!filter.empty() && !string_Contains(device.label, filter, true)) continue;
        path = device.path;
        return SetResult(0);
    }
    return SetResult(qvlerr::TOOL_NOT_FOUND);
}

u32 ORVWinUsb::Open(const std::string& path)
{
    Close();
    winUsbMode_ = IsWinUsbDevice(USB_CLASS_USB_DEVICE, path);
    const u32 result = winUsbMode_ ? _OpenWinUsb(path) : _OpenDriver(path);
    if (result != 0) {
        Close();
        return result;
    }

    // WinUSB leaves the event of a finished transfer set; the kernel driver's
    // transfers are waited for one at a time on events that reset themselves.
    write_ = OVERLAPPED{};
    write_.hEvent = CurrentUsbSystem().CreateEvent(winUsbMode_ ? TRUE : FALSE, FALSE);
    UsbPacketReads::Pipe in{device_, winUsbMode_ ? winUsb_ : nullptr, PIPE_IN,
                            IOCTL_READ_PACKET + 4u * inEndpointIndex_, inPacketSize_};
    if (write_.hEvent == nullptr || !reads_.Open(in)) {
        Close();
        return SetResult(qvlerr::TOOL_CONNECT);
    }
    SetTimeout(OPEN_TIMEOUT_MS);

    u16 vendorId = 0;
    u16 productId = 0;
    std::string serial;
    if (ParseUsbDevicePath(path, vendorId, productId, serial)) name_ = DirectBootLabel(vendorId, productId, serial);
    return SetResult(0);
}

u32 ORVWinUsb::_OpenWinUsb(const std::string& path)
{
    const u32 result = OpenWinUsbDevice(path, device_, winUsb_);
    if (result != 0) {
        Close();
        return result;
    }
    inPacketSize_ = 64;
    return SetResult(0);
}

u32 ORVWinUsb::_OpenDriver(const std::string& path)
{
    device_ = CurrentUsbSystem().CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING,
                                            FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL);
    if (device_ == INVALID_HANDLE_VALUE) {
        Close();
        return SetResult(qvlerr::TOOL_CONNECT);
    }
    u8 descriptor[CONFIGURATION_BUFFER] = {};
    DWORD returned = 0;
    if (!OverlappedControl(device_, IOCTL_CONFIGURATION_DESCRIPTOR, nullptr, 0, descriptor, sizeof(descriptor),
                           returned, timeout_))
        returned = 0;
    returned = std::min<DWORD>(returned, sizeof(descriptor));
    outPacketSize_ = 64;
    inPacketSize_ = 64;
    inEndpointIndex_ = 0xFF;
    outEndpointIndex_ = 0xFF;
    if (returned >= CONFIGURATION_HEADER) {
        const UsbEndpoints endpoints = WalkConfigurationDescriptor(descriptor, returned);
        if (endpoints.hasIn && endpoints.hasOut) {
            inPacketSize_ = endpoints.inPacketSize;
            outPacketSize_ = endpoints.outPacketSize;
            inEndpointIndex_ = endpoints.inIndex;
            outEndpointIndex_ = endpoints.outIndex;
            return SetResult(0);
        }
    }
    Close();
    return SetResult(qvlerr::TOOL_CONNECT);
}

void ORVWinUsb::Close()
{
    UsbSystem& system = CurrentUsbSystem();
    // The reads still waiting end before the handles and the records they use go.
    if (reads_.Waiting() != 0) AbandonTransfers(false);
    if (winUsb_ != nullptr) system.WinUsbFree(winUsb_);
    winUsb_ = nullptr;
    if (device_ != INVALID_HANDLE_VALUE) system.CloseHandle(device_);
    device_ = INVALID_HANDLE_VALUE;
    if (write_.hEvent != nullptr) system.CloseHandle(write_.hEvent);
    write_ = OVERLAPPED{};
    reads_.Close();
    name_.clear();
    failed_ = false;
}

bool ORVWinUsb::SetTimeout(u32 milliseconds)
{
    if (failed_) return false;
    timeout_ = milliseconds;
    return true;
}

bool ORVWinUsb::AwaitWrite(DWORD& count)
{
    UsbSystem& system = CurrentUsbSystem();
    // A call that failed without starting leaves the event as the last
    // transfer left it, so only a pending transfer is waited for.
    if (system.GetLastError() != ERROR_IO_PENDING) return false;
    if (system.WaitForSingleObject(write_.hEvent, timeout_) != WAIT_OBJECT_0) {
        AbandonTransfers(true);
        return false;
    }
    return winUsbMode_ ? system.WinUsbGetOverlappedResult(winUsb_, &write_, &count, FALSE) != FALSE
                       : system.GetOverlappedResult(device_, &write_, &count, TRUE) != FALSE;
}

void ORVWinUsb::AbandonTransfers(bool writing)
{
    UsbSystem& system = CurrentUsbSystem();
    // A kept read may have been issued by another thread, which lives on:
    // what ends the transfers ends those of every thread.
    if (winUsbMode_) {
        system.WinUsbAbortPipe(winUsb_, PIPE_OUT);
        system.WinUsbAbortPipe(winUsb_, PIPE_IN);
    } else {
        system.CancelIoEx(device_, nullptr);
    }
    // The write's buffer is the caller's; the reads' are the link's own.
    if (writing) AwaitAbandonedTransfer(device_, winUsbMode_ ? winUsb_ : nullptr, write_);
    reads_.Abandon(timeout_);
}

bool ORVWinUsb::Send(u32 length, const u8* bytes)
{
    if (failed_) return false;
    if (length == 0) return true;
    if (bytes == nullptr || device_ == INVALID_HANDLE_VALUE) return false;
    UsbSystem& system = CurrentUsbSystem();
    const u32 pieceSize = winUsbMode_ ? WINUSB_PIECE : outPacketSize_;
    for (u32 sent = 0; sent < length;) {
        const DWORD piece = std::min(length - sent, pieceSize);
        DWORD count = 0;
        u8* data = const_cast<u8*>(bytes + sent);
        const BOOL done = winUsbMode_
                              ? system.WinUsbWritePipe(winUsb_, PIPE_OUT, data, piece, &count, &write_)
                              : system.DeviceIoControl(device_, IOCTL_WRITE + 4 * outEndpointIndex_, data, piece,
                                                       nullptr, 0, &count, &write_);
        if ((!done && !AwaitWrite(count)) || count != piece) {
            failed_ = true;
            return false;
        }
        sent += piece;
    }
    return true;
}

bool ORVWinUsb::_RecvPacket(u8* buffer, u32* length, u32 waitMs, bool timeoutFails)
{
    *length = 0;
    // A read that the system aborted, and not this link, belonged to a thread
    // that has ended; it is issued again. Those that waited when the call
    // began are the only ones another thread can have issued.
    for (size_t othersReads = reads_.Waiting();;) {
        if (!reads_.Keep()) {
            failed_ = true;
            return false;
        }
        if (!reads_.AwaitFirst(waitMs)) {
            // A look goes on waiting; a receive that timed out gives its reads up.
            if (!timeoutFails) return false;
            AbandonTransfers(false);
            failed_ = true;
            return false;
        }
        const UsbPacketReads::Outcome outcome = reads_.TakeFirst(buffer, length);
        if (outcome == UsbPacketReads::Outcome::PACKET) break;
        if (outcome == UsbPacketReads::Outcome::FAILED || othersReads-- == 0) {
            failed_ = true;
            return false;
        }
        // What the device sent since then waits at it, and reaches a read
        // issued to an idle pipe only after a frame or so: a look gives it
        // that time.
        waitMs = std::max(waitMs, REISSUED_READ_MS);
    }
    if (!reads_.Keep()) failed_ = true;
    return true;
}

bool ORVWinUsb::RecvPacket(u8* buffer, u32* length)
{
    if (failed_ || !CanRead(buffer, length)) return false;
    // An empty packet carries nothing, but the link stays usable.
    return _RecvPacket(buffer, length, timeout_, true) && *length != 0;
}

bool ORVWinUsb::RecvPacketWithin(u8* buffer, u32* length, u32 milliseconds)
{
    if (failed_ || !CanRead(buffer, length)) return false;
    return _RecvPacket(buffer, length, milliseconds, false);
}

bool ORVWinUsb::Expect(u32 bytes)
{
    if (failed_ || device_ == INVALID_HANDLE_VALUE) return false;
    reads_.Expect(bytes);
    if (reads_.Keep()) return true;
    failed_ = true;
    return false;
}

std::string ORVWinUsb::GetName() const
{
    return name_;
}

u32 ORVWinUsb::GetRecvPacketSize() const
{
    return inPacketSize_;
}
