/*
 * Drives an emulator by blocking reads and writes on its driver's device handle. Open takes the
 * shared marker, opens the device, starts the driver and sets a first time-out; Send and Recv then
 * move data in limited pieces. The first failed transfer sets failed_, and later transfers and
 * time-out changes are refused until Close.
 */
#include "windows/link/IoctlUsb.h"

#include <algorithm>

#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "windows/link/UsbDiscovery.h"

namespace {

constexpr DWORD IOCTL_START = 0x00220020;
constexpr DWORD IOCTL_SET_TIMEOUT = 0x0022001C;
constexpr u32 WRITE_PIECE = 4096;
constexpr u32 READ_PIECE = 16384;
constexpr u32 OPEN_TIMEOUT_MS = 10000;

// Both codes take two words in and give two words back.
bool Control(HANDLE device, DWORD code, u32 first)
{
    u32 input[2] = {first, 0};
    u32 output[2] = {};
    DWORD returned = 0;
    return CurrentUsbSystem().DeviceIoControl(device, code, input, sizeof(input), output, sizeof(output), &returned,
                                              nullptr) != FALSE;
}

}  // namespace

IoctlUsb::IoctlUsb(u16 vendorId, u16 productId) : EmulatorUsb(USB_CLASS_MAKER_DRIVER, vendorId, productId) {}

IoctlUsb::~IoctlUsb()
{
    // The device handle belongs to this class, so it has to be closed before the base part is
    // destroyed.
    Close();
}

u32 IoctlUsb::Open(const std::string& path)
{
    std::string serial;
    const u32 result = _BeginOpen(path, serial);
    if (result != 0) return result;
    // Share mode 0 keeps the device from being opened a second time while this handle lives.
    device_ = CurrentUsbSystem().CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL);
    if (device_ == INVALID_HANDLE_VALUE) {
        // Gives back the marker that _BeginOpen took.
        Close();
        return SetResult(qvlerr::TOOL_CONNECT);
    }
    Control(device_, IOCTL_START, 1);  // the driver answers nothing the link needs
    SetTimeout(OPEN_TIMEOUT_MS);
    return _EndOpen(serial);
}

void IoctlUsb::Close()
{
    CloseUsbHandle(device_);
    // Comes after the device is closed, so whoever then gets the marker does not meet a handle
    // still open here.
    _ReleaseMarker();
}

bool IoctlUsb::SetTimeout(u32 milliseconds)
{
    if (failed_ || device_ == INVALID_HANDLE_VALUE) return false;
    // Rounds up: 1500 ms gives 2 s, and 0 stays 0. The sum is made in 64 bits because adding 999
    // to a value near the u32 maximum would wrap.
    const u32 seconds = static_cast<u32>((u64{milliseconds} + 999) / 1000);
    return Control(device_, IOCTL_SET_TIMEOUT, seconds);
}

bool IoctlUsb::Send(u32 length, const u8* bytes)
{
    if (failed_) return false;
    for (u32 sent = 0; sent < length;) {
        // 10000 bytes go out as 4096, 4096 and 1808.
        const DWORD piece = std::min(WRITE_PIECE, length - sent);
        DWORD done = 0;
        if (!CurrentUsbSystem().WriteFile(device_, bytes + sent, piece, &done, nullptr) || done != piece) {
            // A short write counts as failed as well; the rest of the piece is not sent again.
            failed_ = true;
            return false;
        }
        sent += piece;
    }
    return true;
}

bool IoctlUsb::Recv(u32 length, u8* buffer)
{
    if (failed_) return false;
    for (u32 received = 0; received < length;) {
        const DWORD piece = std::min(READ_PIECE, length - received);
        DWORD done = 0;
        // A read that brings nothing is the driver giving up after its
        // time-out; asking again would never end.
        if (!CurrentUsbSystem().ReadFile(device_, buffer + received, piece, &done, nullptr) || done == 0 ||
            done > piece) {
            failed_ = true;
            return false;
        }
        // A short read is accepted and the next one asks for the rest. The check above keeps done
        // within piece, so received cannot pass length.
        received += done;
    }
    return true;
}
