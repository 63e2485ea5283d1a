/*
 * Opens the emulator through WinUSB or through the kernel driver's two pipe files, and moves bytes
 * as overlapped transfers with a time-out. Open picks the mode, and winUsbMode_ then steers each
 * transfer, the fetching of its result and the abort. Send and Recv share _Transfer, which cuts
 * the bytes into pieces and passes each started piece to _Complete. A failed transfer sets
 * failed_, after which further transfers are refused without reaching the device.
 */
#include "windows/link/VeskaWinUsb.h"

#include <algorithm>

#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "windows/link/UsbDiscovery.h"

namespace {

// In a USB endpoint address the top bit gives the direction: 0x02 is endpoint 2 towards the
// device, 0x81 is endpoint 1 towards the host.
constexpr UCHAR ENDPOINT_OUT = 0x02;
constexpr UCHAR ENDPOINT_IN = 0x81;
constexpr DWORD IOCTL_CONFIGURE = 0x80942024;
constexpr DWORD IOCTL_BIND_PIPE = 0x80942078;
constexpr DWORD IOCTL_ABORT_PIPE = 0x80942084;
constexpr DWORD CONFIGURE_BLOCK_SIZE = 260;
constexpr u32 WRITE_PIECE = 4096;
constexpr u32 READ_PIECE = 16384;
constexpr u32 OPEN_TIMEOUT_MS = 10000;
constexpr DWORD SHARE_BOTH = FILE_SHARE_READ | FILE_SHARE_WRITE;

// The device file is opened for plain calls.
void Control(HANDLE file, DWORD code, void* input, DWORD inputSize)
{
    // Without an overlapped record the system needs a place for the byte count, even though nobody
    // reads it.
    DWORD returned = 0;
    CurrentUsbSystem().DeviceIoControl(file, code, input, inputSize, nullptr, 0, &returned, nullptr);
}

}  // namespace

VeskaWinUsb::VeskaWinUsb(u16 vendorId, u16 productId) : EmulatorUsb(USB_CLASS_MAKER_WINUSB, vendorId, productId) {}

// A virtual call in a destructor reaches this class's own Close, since anything derived is already
// gone.
VeskaWinUsb::~VeskaWinUsb()
{
    Close();
}

u32 VeskaWinUsb::Open(const std::string& path)
{
    std::string serial;
    u32 result = _BeginOpen(path, serial);
    if (result != 0) return result;
    winUsbMode_ = IsWinUsbDevice(USB_CLASS_MAKER_WINUSB, path);
    result = winUsbMode_ ? _OpenWinUsb(path) : _OpenDriver(path);
    // Both open paths have closed what they opened by the time they report a failure, so nothing
    // is left to release here.
    if (result != 0) return result;

    if (!records_.Create(TRUE, TRUE)) {
        Close();
        return SetResult(qvlerr::TOOL_CONNECT);
    }
    SetTimeout(OPEN_TIMEOUT_MS);
    return _EndOpen(serial);
}

u32 VeskaWinUsb::_OpenWinUsb(const std::string& path)
{
    const u32 result = OpenWinUsbDevice(path, device_, winUsb_);
    if (result != 0) Close();
    return result;
}

u32 VeskaWinUsb::_OpenDriver(const std::string& path)
{
    UsbSystem& system = CurrentUsbSystem();
    // The device file only carries the configuration below; the pipes are
    // what must open.
    device_ = system.CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, SHARE_BOTH, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL);
    // The pipes are opened overlapped so that a wait on them can be cut short; device_ is not,
    // which suits the plain call in Control.
    outPipe_ = system.CreateFile((path + "\\pipe00").c_str(), GENERIC_READ | GENERIC_WRITE, SHARE_BOTH,
                                 OPEN_EXISTING, FILE_FLAG_OVERLAPPED);
    inPipe_ = system.CreateFile((path + "\\pipe01").c_str(), GENERIC_READ | GENERIC_WRITE, SHARE_BOTH, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED);
    if (outPipe_ == INVALID_HANDLE_VALUE || inPipe_ == INVALID_HANDLE_VALUE) {
        Close();
        return SetResult(qvlerr::TOOL_CONNECT);
    }
    // The block is 260 / 4 = 65 words; the 62 after the three given are zero.
    u32 configuration[CONFIGURE_BLOCK_SIZE / sizeof(u32)] = {0x10000, 0, 0x10000};
    Control(device_, IOCTL_CONFIGURE, configuration, CONFIGURE_BLOCK_SIZE);
    // One byte tells each pipe file its endpoint: pipe00 gets 0x02 and pipe01 gets 0x81.
    UCHAR out = ENDPOINT_OUT, in = ENDPOINT_IN;
    DWORD returned = 0;
    OverlappedControl(outPipe_, IOCTL_BIND_PIPE, &out, 1, nullptr, 0, returned, OPEN_TIMEOUT_MS);
    OverlappedControl(inPipe_, IOCTL_BIND_PIPE, &in, 1, nullptr, 0, returned, OPEN_TIMEOUT_MS);
    return 0;
}

void VeskaWinUsb::Close()
{
    UsbSystem& system = CurrentUsbSystem();
    // The WinUSB interface was made on device_, so it is freed before that handle closes. In
    // driver mode there is none.
    if (winUsb_ != nullptr) system.WinUsbFree(winUsb_);
    winUsb_ = nullptr;
    CloseUsbHandle(outPipe_);
    CloseUsbHandle(inPipe_);
    CloseUsbHandle(device_);
    records_.Close();
    winUsbMode_ = false;
    _ReleaseMarker();
}

// Applies from the next wait on; refused once a transfer has failed.
bool VeskaWinUsb::SetTimeout(u32 milliseconds)
{
    if (failed_) return false;
    timeoutMs_ = milliseconds;
    return true;
}

// A transfer that completed at once has its count in done already, written by the start call, and
// passes straight through. A pending one is waited for and its count fetched.
bool VeskaWinUsb::_Complete(BOOL started, OVERLAPPED& record, HANDLE pipe, DWORD& done)
{
    UsbSystem& system = CurrentUsbSystem();
    if (!started) {
        // Only a pending transfer is waited for: the event of a call that
        // failed at once still shows the previous transfer as done.
        if (system.GetLastError() != ERROR_IO_PENDING) {
            failed_ = true;
            return false;
        }
        // The driver may use the record and the caller's buffer until the transfer has ended. So
        // the pipes are aborted first and the end is awaited before control returns to a caller
        // who may release the buffer.
        if (system.WaitForSingleObject(record.hEvent, timeoutMs_) != WAIT_OBJECT_0) {
            _AbortPipes();
            AwaitAbandonedTransfer(pipe, winUsbMode_ ? winUsb_ : nullptr, record);
            failed_ = true;
            return false;
        }
        // The event has already been signalled, so the fetch need not wait.
        const BOOL fetched = winUsbMode_ ? system.WinUsbGetOverlappedResult(winUsb_, &record, &done, FALSE)
                                         : system.GetOverlappedResult(pipe, &record, &done, FALSE);
        if (!fetched) {
            failed_ = true;
            return false;
        }
    }
    return true;
}

bool VeskaWinUsb::Send(u32 length, const u8* bytes)
{
    return _Transfer(true, length, bytes, nullptr);
}

bool VeskaWinUsb::Recv(u32 length, u8* buffer)
{
    return _Transfer(false, length, nullptr, buffer);
}

// A length of 0 succeeds without a transfer, unless an earlier one failed.
bool VeskaWinUsb::_Transfer(bool sending, u32 length, const u8* data, u8* buffer)
{
    if (failed_) return false;
    UsbSystem& system = CurrentUsbSystem();
    OVERLAPPED& record = sending ? records_.write : records_.read;
    HANDLE pipe = sending ? outPipe_ : inPipe_;
    for (u32 moved = 0; moved < length;) {
        // Sending 10000 bytes takes pieces of 4096, 4096 and 1808; receiving them asks for all
        // 10000 at once, and again for the rest if fewer come.
        const DWORD piece = std::min(sending ? WRITE_PIECE : READ_PIECE, length - moved);
        DWORD done = 0;
        BOOL started = FALSE;
        if (sending) {
            started = winUsbMode_ ? system.WinUsbWritePipe(winUsb_, ENDPOINT_OUT, data + moved, piece, &done, &record)
                                  : system.WriteFile(pipe, data + moved, piece, &done, &record);
        } else {
            started = winUsbMode_ ? system.WinUsbReadPipe(winUsb_, ENDPOINT_IN, buffer + moved, piece, &done, &record)
                                  : system.ReadFile(pipe, buffer + moved, piece, &done, &record);
        }
        if (!_Complete(started, record, pipe, done)) return false;
        // A piece sent must go whole. A short piece received is not an
        // error, the next one asks for the rest; but one that brings nothing
        // is the driver giving up, and asking again would never end.
        if (sending ? done != piece : (done == 0 || done > piece)) {
            failed_ = true;
            return false;
        }
        moved += done;
    }
    return true;
}

// Both pipes are aborted, whichever one hung. In driver mode CancelIo reaches only what the
// calling thread issued, which fits because _Transfer starts and awaits each piece on the same
// thread.
void VeskaWinUsb::_AbortPipes()
{
    UsbSystem& system = CurrentUsbSystem();
    if (winUsbMode_) {
        system.WinUsbAbortPipe(winUsb_, ENDPOINT_OUT);
        system.WinUsbAbortPipe(winUsb_, ENDPOINT_IN);
        return;
    }
    DWORD returned = 0;
    OverlappedControl(outPipe_, IOCTL_ABORT_PIPE, nullptr, 0, nullptr, 0, returned, timeoutMs_);
    OverlappedControl(inPipe_, IOCTL_ABORT_PIPE, nullptr, 0, nullptr, 0, returned, timeoutMs_);
    system.CancelIo(outPipe_);
    system.CancelIo(inPipe_);
}
