#pragma once

// The Win32 calls of the USB links: device setup, files and device control,
// overlapped completion, events, the in-use semaphore and WinUSB. They go
// through this interface so that tests can stand in for devices and drivers
// that a test machine (or Wine) does not have.
#include "windows/link/Win32.h"
#include <setupapi.h>
#include <winusb.h>

class UsbSystem {
public:
    virtual ~UsbSystem() = default;

    // Device setup.
    virtual HDEVINFO GetClassDevs(const GUID* interfaceClass, DWORD flags) = 0;
    virtual BOOL EnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* device) = 0;
    virtual BOOL EnumDeviceInterfaces(HDEVINFO set, SP_DEVINFO_DATA* device, const GUID* interfaceClass, DWORD index,
                                      SP_DEVICE_INTERFACE_DATA* interfaceData) = 0;
    virtual BOOL GetDeviceInterfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* interfaceData,
                                          SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail, DWORD detailSize,
                                          DWORD* requiredSize) = 0;
    virtual BOOL DestroyDeviceInfoList(HDEVINFO set) = 0;

    // Files, device control and overlapped completion.
    virtual HANDLE CreateFile(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) = 0;
    virtual BOOL DeviceIoControl(HANDLE device, DWORD code, void* input, DWORD inputSize, void* output,
                                 DWORD outputSize, DWORD* returned, OVERLAPPED* overlapped) = 0;
    virtual BOOL ReadFile(HANDLE file, void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) = 0;
    virtual BOOL WriteFile(HANDLE file, const void* data, DWORD size, DWORD* done, OVERLAPPED* overlapped) = 0;
    virtual BOOL GetOverlappedResult(HANDLE file, OVERLAPPED* overlapped, DWORD* done, BOOL wait) = 0;
    // What the calling thread issued on the handle.
    virtual BOOL CancelIo(HANDLE file) = 0;
    // The transfer of the record, or with none every transfer of the
    // handle, whatever thread issued it.
    virtual BOOL CancelIoEx(HANDLE file, OVERLAPPED* overlapped) = 0;
    virtual BOOL CloseHandle(HANDLE handle) = 0;
    virtual DWORD GetLastError() = 0;

    // Events and the named in-use semaphore.
    virtual HANDLE CreateEvent(BOOL manualReset, BOOL signalled) = 0;
    virtual DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) = 0;
    virtual HANDLE CreateSemaphore(const char* name, LONG initialCount, LONG maximumCount) = 0;

    // WinUSB.
    virtual BOOL WinUsbInitialize(HANDLE device, WINUSB_INTERFACE_HANDLE* usb) = 0;
    virtual BOOL WinUsbFree(WINUSB_INTERFACE_HANDLE usb) = 0;
    virtual BOOL WinUsbWritePipe(WINUSB_INTERFACE_HANDLE usb, UCHAR pipe, const UCHAR* data, ULONG size, ULONG* done,
                                 OVERLAPPED* overlapped) = 0;
    virtual BOOL WinUsbReadPipe(WINUSB_INTERFACE_HANDLE usb, UCHAR pipe, UCHAR* buffer, ULONG size, ULONG* done,
                                OVERLAPPED* overlapped) = 0;
    virtual BOOL WinUsbAbortPipe(WINUSB_INTERFACE_HANDLE usb, UCHAR pipe) = 0;
    virtual BOOL WinUsbGetOverlappedResult(WINUSB_INTERFACE_HANDLE usb, OVERLAPPED* overlapped, DWORD* done,
                                           BOOL wait) = 0;
};

// The calls in use: the system's own unless a test installed others.
UsbSystem& CurrentUsbSystem();

// Installs the calls a test stands in with for its lifetime; the system's
// own return when it ends.
class ScopedUsbSystem {
public:
    explicit ScopedUsbSystem(UsbSystem& calls);
    ~ScopedUsbSystem();
    ScopedUsbSystem(const ScopedUsbSystem&) = delete;
    ScopedUsbSystem& operator=(const ScopedUsbSystem&) = delete;

private:
    UsbSystem* previous_;
};
