#pragma once

// Overlapped calls of the USB links, through the installed system calls.
#include "windows/link/UsbSystem.h"

#include <string>

#include "api/core/Types.h"

// The records of a link's transfers, one per direction, each with an event
// of its own.
struct TransferRecords {
    OVERLAPPED write{};
    OVERLAPPED read{};

    // Clears both records and gives each a new event; false, with no event
    // left, when the system has none to give.
    bool Create(BOOL manualReset, BOOL signalled);
    // Closes the events. A link closes them after the handles whose transfers
    // could still set them.
    void Close();
};

// One device-control call on a handle opened for overlapped calls, which
// needs a record of its own to end in a defined way. The call is waited for
// up to the time-out; one still running then is cancelled and its end
// awaited, since the record lives in this call. False when the call failed;
// returned gets the output's byte count.
BOOL OverlappedControl(HANDLE file, DWORD code, void* input, DWORD inputSize, void* output, DWORD outputSize,
                       DWORD& returned, u32 timeoutMs);

// Waits for a transfer that was aborted or cancelled to end: until it has,
// its buffer and its record are still the driver's. A WinUSB transfer is
// waited for through its WinUSB handle, any other through its file.
void AwaitAbandonedTransfer(HANDLE file, WINUSB_INTERFACE_HANDLE usb, OVERLAPPED& record);

// Opens the device at the path for overlapped calls and starts WinUSB on it.
// Records and returns the failure (with the detail "WinUsb_Initialize" when
// WinUSB refuses the device), or returns 0; after a failure the caller closes
// what was opened.
u32 OpenWinUsbDevice(const std::string& path, HANDLE& device, WINUSB_INTERFACE_HANDLE& usb);
