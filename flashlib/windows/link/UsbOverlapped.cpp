/*
 * Holds the overlapped-call helpers of the USB links: event set-up, a device-control call with a
 * time limit, the wait for an abandoned transfer, and the opening of a WinUSB device. The rule
 * behind them is that a record and its buffer must outlive the transfer using them. Waits
 * therefore go on until the system reports the end, even after a cancel.
 */
#include "windows/link/UsbOverlapped.h"

#include "api/core/Result.h"
#include "api/core/ResultCodes.h"

namespace {

void CloseEvent(OVERLAPPED& record)
{
    if (record.hEvent != nullptr) CurrentUsbSystem().CloseHandle(record.hEvent);
    // Clearing the record makes a second Close harmless.
    record = OVERLAPPED{};
}

}  // namespace

bool TransferRecords::Create(BOOL manualReset, BOOL signalled)
{
    // Events from an earlier Create are closed first, or their handles would be lost.
    Close();
    UsbSystem& system = CurrentUsbSystem();
    write.hEvent = system.CreateEvent(manualReset, signalled);
    read.hEvent = system.CreateEvent(manualReset, signalled);
    if (write.hEvent != nullptr && read.hEvent != nullptr) return true;
    Close();
    return false;
}

void TransferRecords::Close()
{
    CloseEvent(write);
    CloseEvent(read);
}

BOOL OverlappedControl(HANDLE file, DWORD code, void* input, DWORD inputSize, void* output, DWORD outputSize,
                       DWORD& returned, u32 timeoutMs)
{
    UsbSystem& system = CurrentUsbSystem();
    returned = 0;
    // Manual-reset, because GetOverlappedResult may look at the same event after
    // WaitForSingleObject has seen it set.
    HANDLE event = system.CreateEvent(TRUE, FALSE);
    if (event == nullptr) return FALSE;
    OVERLAPPED record{};
    record.hEvent = event;
    BOOL done = system.DeviceIoControl(file, code, input, inputSize, output, outputSize, &returned, &record);
    if (!done && system.GetLastError() == ERROR_IO_PENDING) {
        // CancelIo reaches every transfer this thread has pending on the file, not just this one.
        if (system.WaitForSingleObject(event, timeoutMs) != WAIT_OBJECT_0) system.CancelIo(file);
        // Waits without limit, as record and event are about to go away. A call that finished
        // before the cancel took effect still counts as a success.
        done = system.GetOverlappedResult(file, &record, &returned, TRUE);
    }
    system.CloseHandle(event);
    return done;
}

void AwaitAbandonedTransfer(HANDLE file, WINUSB_INTERFACE_HANDLE usb, OVERLAPPED& record)
{
    UsbSystem& system = CurrentUsbSystem();
    DWORD count = 0;
    if (usb != nullptr) {
        system.WinUsbGetOverlappedResult(usb, &record, &count, TRUE);
    } else {
        system.GetOverlappedResult(file, &record, &count, TRUE);
    }
}

u32 OpenWinUsbDevice(const std::string& path, HANDLE& device, WINUSB_INTERFACE_HANDLE& usb)
{
    UsbSystem& system = CurrentUsbSystem();
    // WinUSB requires a handle opened with FILE_FLAG_OVERLAPPED.
    device = system.CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               OPEN_EXISTING, FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL);
    if (device == INVALID_HANDLE_VALUE) return SetResult(qvlerr::TOOL_CONNECT);
    if (!system.WinUsbInitialize(device, &usb)) {
        // The device handle stays open for the caller to close; the null tells it there is no
        // WinUSB handle to free.
        usb = nullptr;
        return SetResult(qvlerr::TOOL_CONNECT, "WinUsb_Initialize");
    }
    return 0;
}
