#include "windows/link/UsbOverlapped.h"

namespace {

void CloseEvent(OVERLAPPED& record)
{
    if (record.hEvent != nullptr) CurrentUsbSystem().CloseHandle(record.hEvent);
    record = OVERLAPPED{};
}

}  // namespace

bool TransferRecords::Create(BOOL manualReset, BOOL signalled)
{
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
    HANDLE event = system.CreateEvent(TRUE, FALSE);
    if (event == nullptr) return FALSE;
    OVERLAPPED record{};
    record.hEvent = event;
    BOOL done = system.DeviceIoControl(file, code, input, inputSize, output, outputSize, &returned, &record);
    if (!done && system.GetLastError() == ERROR_IO_PENDING) {
        if (system.WaitForSingleObject(event, timeoutMs) != WAIT_OBJECT_0) system.CancelIo(file);
        done = system.GetOverlappedResult(file, &record, &returned, TRUE);
    }
    system.CloseHandle(event);
    return done;
}
