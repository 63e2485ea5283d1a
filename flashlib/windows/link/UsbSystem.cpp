/*
 * Forwards the USB links' system calls to Win32, SetupAPI and WinUSB, and holds the pointer that
 * decides which implementation CurrentUsbSystem hands out. One stateless object serves by default;
 * a ScopedUsbSystem puts another in its place and restores the earlier one when it ends. The
 * pointer has no lock, so an installation must not overlap calls from other threads.
 */
#include "windows/link/UsbSystem.h"

namespace {

// Methods that share a name with a Win32 function call it with a leading "::". Without it, a call
// such as DeviceIoControl would find the method itself and recurse.
class Win32UsbSystem final : public UsbSystem {
public:
    HDEVINFO GetClassDevs(const GUID* interfaceClass, DWORD flags) override
    {
        // No enumerator and no parent window are given, so the class and the flags alone select
        // the devices. The caller releases the set with DestroyDeviceInfoList.
        return SetupDiGetClassDevsA(interfaceClass, nullptr, nullptr, flags);
    }
    BOOL EnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* device) override
    {
        return SetupDiEnumDeviceInfo(set, index, device);
    }
    BOOL EnumDeviceInterfaces(HDEVINFO set, SP_DEVINFO_DATA* device, const GUID* interfaceClass, DWORD index,
                              SP_DEVICE_INTERFACE_DATA* interfaceData) override
    {
        return SetupDiEnumDeviceInterfaces(set, device, interfaceClass, index, interfaceData);
    }
    BOOL GetDeviceInterfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* interfaceData,
                                  SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail, DWORD detailSize,
                                  DWORD* requiredSize) override
    {
        // Callers usually ask twice: once without a buffer to learn the required size, then with
        // one whose cbSize holds the size of the fixed structure.
        return SetupDiGetDeviceInterfaceDetailA(set, interfaceData, detail, detailSize, requiredSize, nullptr);
    }
    BOOL DestroyDeviceInfoList(HDEVINFO set) override { return SetupDiDestroyDeviceInfoList(set); }

    HANDLE CreateFile(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) override
    {
        // Failure is INVALID_HANDLE_VALUE here, whereas CreateEvent and CreateSemaphore return
        // null.
        return ::CreateFileA(path, access, share, nullptr, disposition, flags, nullptr);
    }
    BOOL DeviceIoControl(HANDLE device, DWORD code, void* input, DWORD inputSize, void* output, DWORD outputSize,
                         DWORD* returned, OVERLAPPED* overlapped) override
    {
        return ::DeviceIoControl(device, code, input, inputSize, output, outputSize, returned, overlapped);
    }
    BOOL ReadFile(HANDLE file, void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) override
    {
        return ::ReadFile(file, buffer, size, done, overlapped);
    }
    BOOL WriteFile(HANDLE file, const void* data, DWORD size, DWORD* done, OVERLAPPED* overlapped) override
    {
        return ::WriteFile(file, data, size, done, overlapped);
    }
    BOOL GetOverlappedResult(HANDLE file, OVERLAPPED* overlapped, DWORD* done, BOOL wait) override
    {
        return ::GetOverlappedResult(file, overlapped, done, wait);
    }
    BOOL CancelIo(HANDLE file) override { return ::CancelIo(file); }
    BOOL CancelIoEx(HANDLE file, OVERLAPPED* overlapped) override { return ::CancelIoEx(file, overlapped); }
    BOOL CloseHandle(HANDLE handle) override { return ::CloseHandle(handle); }
    DWORD GetLastError() override { return ::GetLastError(); }

    HANDLE CreateEvent(BOOL manualReset, BOOL signalled) override
    {
        return ::CreateEventA(nullptr, manualReset, signalled, nullptr);
    }
    DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) override
    {
        return ::WaitForSingleObject(handle, milliseconds);
    }
    HANDLE CreateSemaphore(const char* name, LONG initialCount, LONG maximumCount) override
    {
        // If the name exists already, the system opens that semaphore, ignores both counts and
        // sets ERROR_ALREADY_EXISTS.
        return ::CreateSemaphoreA(nullptr, initialCount, maximumCount, name);
    }

    BOOL WinUsbInitialize(HANDLE device, WINUSB_INTERFACE_HANDLE* usb) override
    {
        return WinUsb_Initialize(device, usb);
    }
    BOOL WinUsbFree(WINUSB_INTERFACE_HANDLE usb) override { return WinUsb_Free(usb); }
    BOOL WinUsbWritePipe(WINUSB_INTERFACE_HANDLE usb, UCHAR pipe, const UCHAR* data, ULONG size, ULONG* done,
                         OVERLAPPED* overlapped) override
    {
        // WinUSB declares the buffer of a write without const although it only reads from it,
        // hence the cast.
        return WinUsb_WritePipe(usb, pipe, const_cast<UCHAR*>(data), size, done, overlapped);
    }
    BOOL WinUsbReadPipe(WINUSB_INTERFACE_HANDLE usb, UCHAR pipe, UCHAR* buffer, ULONG size, ULONG* done,
                        OVERLAPPED* overlapped) override
    {
        return WinUsb_ReadPipe(usb, pipe, buffer, size, done, overlapped);
    }
    BOOL WinUsbAbortPipe(WINUSB_INTERFACE_HANDLE usb, UCHAR pipe) override { return WinUsb_AbortPipe(usb, pipe); }
    BOOL WinUsbGetOverlappedResult(WINUSB_INTERFACE_HANDLE usb, OVERLAPPED* overlapped, DWORD* done,
                                   BOOL wait) override
    {
        return WinUsb_GetOverlappedResult(usb, overlapped, done, wait);
    }
};

Win32UsbSystem systemCalls;
// Set from a constant address, so it is valid even for initialisers of other static objects.
UsbSystem* current = &systemCalls;

}  // namespace

UsbSystem& CurrentUsbSystem()
{
    return *current;
}

// Scopes may nest, as each remembers the calls it replaced, but they must end in reverse order.
// The calls are held by address and must outlive the scope.
ScopedUsbSystem::ScopedUsbSystem(UsbSystem& calls) : previous_(current)
{
    current = &calls;
}

ScopedUsbSystem::~ScopedUsbSystem()
{
    current = previous_;
}
