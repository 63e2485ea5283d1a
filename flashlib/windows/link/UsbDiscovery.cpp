/*
 * Enumerates present USB device interfaces through the current UsbSystem, filters their paths by
 * vendor and product, and writes one record per matching emulator. GetCommList picks the interface
 * class and product for a tool, and ListUsbEmulators parses the paths that ListDeviceInterfaces
 * collects. Availability comes from a named semaphore shared between processes: it exists as long
 * as a handle to it is open, so holding the handle is the mark, and its count is not used. Device
 * information sets are opened and destroyed within a single call.
 */
#include "windows/link/UsbDiscovery.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "api/core/ApiConstants.h"
#include "api/core/Utility.h"
#include "link/AbstractUsb.h"
#include "link/UsbIds.h"

// A namespace-scope const is private to its source file by default; the extern declarations in the
// header are what make these three visible elsewhere.
const GUID USB_CLASS_MAKER_DRIVER = {0xfe742023, 0x25c1, 0x4f8b, {0x88, 0x0f, 0xd0, 0xca, 0xdc, 0xe1, 0x11, 0x76}};
const GUID USB_CLASS_MAKER_WINUSB = {0xe7cb560b, 0x48c5, 0x41e8, {0x82, 0x98, 0x7c, 0x73, 0xe9, 0x32, 0x82, 0xa5}};
const GUID USB_CLASS_USB_DEVICE = {0xa5dcbf10, 0x6530, 0x11d2, {0x90, 0x1f, 0x00, 0xc0, 0x4f, 0xb9, 0x51, 0xed}};

namespace {

// The setup class of devices that WinUSB serves.
const GUID SETUP_CLASS_USB_DEVICE = {0x88bae032, 0x5a81, 0x49f0, {0xbc, 0x3d, 0xa4, 0xff, 0x13, 0x82, 0x16, 0xd6}};

// Device setup is asked about this many interfaces or devices at most.
constexpr DWORD MOST_INTERFACES = 32;

// Changing this prefix would stop processes that use the old one from seeing each other's markers.
// Semaphore names are case-sensitive, so the serial must be spelled alike everywhere;
// ParseUsbDevicePath delivers it in upper case.
const char MARKER_PREFIX[] = "ParlexDLL_USB_Semaphore";

HDEVINFO OpenPresentInterfaces(const GUID& interfaceClass)
{
    HDEVINFO set = CurrentUsbSystem().GetClassDevs(&interfaceClass, DIGCF_DEVICEINTERFACE | DIGCF_PRESENT);
    // Null is folded into INVALID_HANDLE_VALUE so that callers have one failure value to test.
    return set == nullptr ? INVALID_HANDLE_VALUE : set;
}

// The marker's semaphore and whether it existed before: one call, so that the
// error code read is the creation's.
HANDLE CreateMarker(const std::string& serial, bool& existed)
{
    UsbSystem& system = CurrentUsbSystem();
    HANDLE marker = system.CreateSemaphore((MARKER_PREFIX + serial).c_str(), 0, 1);
    existed = system.GetLastError() == ERROR_ALREADY_EXISTS;
    return marker;
}

u32 ListUsbEmulators(const GUID& interfaceClass, u16 productId, u32 count, tag_QVL_CommListInfo* records)
{
    if (records == nullptr) return 0;
    const std::vector<std::string> paths = ListDeviceInterfaces(interfaceClass);
    // The limit applies to the paths examined, before filtering, so the records written cannot
    // exceed count either.
    const size_t examined = std::min<size_t>(paths.size(), count);
    u32 written = 0;
    for (size_t i = 0; i < examined; ++i) {
        u16 vendorId = 0;
        u16 deviceProductId = 0;
        std::string serial;
        if (!ParseUsbDevicePath(paths[i], vendorId, deviceProductId, serial)) continue;
        if (vendorId != USB_VENDOR_ID || deviceProductId != productId) continue;
        tag_QVL_CommListInfo& record = records[written++];
        std::memset(&record, 0, sizeof(record));
        string_CopyTo(UsbDeviceName(serial), record.name, sizeof(record.name), true);
        // The marker is keyed by the whole serial, not by the shortened name put in the record.
        record.available = IsUsbDeviceInUse(serial) ? 0 : 1;
    }
    return written;
}

}  // namespace

std::string GetDeviceInterfacePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& interfaceData)
{
    using Detail = SP_DEVICE_INTERFACE_DETAIL_DATA_A;
    UsbSystem& system = CurrentUsbSystem();
    DWORD required = 0;
    // This first call passes no buffer and only asks for the size, so failing with
    // ERROR_INSUFFICIENT_BUFFER is the expected outcome.
    if (!system.GetDeviceInterfaceDetail(set, &interfaceData, nullptr, 0, &required) &&
        system.GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return std::string();
    // At least a whole Detail is allocated, so that writing cbSize below stays inside the buffer
    // even when a tiny size was reported.
    const size_t size = std::max<size_t>(required, sizeof(Detail));
    std::vector<char> buffer(size, 0);
    Detail* detail = reinterpret_cast<Detail*>(buffer.data());
    // The size of the fixed part of this build's record, which device setup checks.
    detail->cbSize = sizeof(Detail);
    if (!system.GetDeviceInterfaceDetail(set, &interfaceData, detail, static_cast<DWORD>(size), nullptr))
        return std::string();
    const size_t pathOffset = offsetof(Detail, DevicePath);
    // The length is bounded by the bytes behind DevicePath, so a path without a terminator is not
    // read past the buffer.
    std::string path(detail->DevicePath, strnlen(detail->DevicePath, size - pathOffset));
    string_ToUpper(path);
    return path;
}

std::vector<std::string> ListDeviceInterfaces(const GUID& interfaceClass)
{
    std::vector<std::string> paths;
    HDEVINFO set = OpenPresentInterfaces(interfaceClass);
    if (set == INVALID_HANDLE_VALUE) return paths;
    UsbSystem& system = CurrentUsbSystem();
    for (DWORD index = 0; index < MOST_INTERFACES; ++index) {
        SP_DEVICE_INTERFACE_DATA interfaceData{};
        interfaceData.cbSize = sizeof(interfaceData);
        if (!system.EnumDeviceInterfaces(set, nullptr, &interfaceClass, index, &interfaceData)) break;
        std::string path = GetDeviceInterfacePath(set, interfaceData);
        // An unreadable path ends the listing; those found before it are still returned, and the
        // set is still destroyed below.
        if (path.empty()) break;
        paths.push_back(std::move(path));
    }
    system.DestroyDeviceInfoList(set);
    return paths;
}

bool IsWinUsbDevice(const GUID& interfaceClass, const std::string& path)
{
    HDEVINFO set = OpenPresentInterfaces(interfaceClass);
    if (set == INVALID_HANDLE_VALUE) return false;
    UsbSystem& system = CurrentUsbSystem();
    bool winUsb = false;
    for (DWORD index = 0; index < MOST_INTERFACES; ++index) {
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof(device);
        SP_DEVICE_INTERFACE_DATA interfaceData{};
        interfaceData.cbSize = sizeof(interfaceData);
        // Each device is enumerated together with its first interface of the class, because the
        // setup class is a property of the device and the path one of the interface.
        if (!system.EnumDeviceInfo(set, index, &device) ||
            !system.EnumDeviceInterfaces(set, &device, &interfaceClass, 0, &interfaceData))
            break;
        const std::string devicePath = GetDeviceInterfacePath(set, interfaceData);
        if (devicePath.empty()) break;
        if (string_Contains(devicePath, path, true)) {
            winUsb = IsEqualGUID(device.ClassGuid, SETUP_CLASS_USB_DEVICE) != 0;
            break;
        }
    }
    system.DestroyDeviceInfoList(set);
    return winUsb;
}

bool IsUsbDeviceInUse(const std::string& serial)
{
    bool existed = false;
    HANDLE marker = CreateMarker(serial, existed);
    // When no marker can be made the device is reported as in use, matching
    // AcquireUsbDeviceMarker, which would return null for it.
    if (marker == nullptr) return true;
    CurrentUsbSystem().CloseHandle(marker);
    return existed;
}

HANDLE AcquireUsbDeviceMarker(const std::string& serial)
{
    bool existed = false;
    HANDLE marker = CreateMarker(serial, existed);
    // Creating a semaphore that already exists still yields a valid handle. It is closed here,
    // since keeping it would hold the marker in existence after its real owner let go.
    if (marker != nullptr && existed) {
        CurrentUsbSystem().CloseHandle(marker);
        return nullptr;
    }
    return marker;
}

u32 AbstractUsb::GetCommList(u32 tool, u32 most, tag_QVL_CommListInfo* records)
{
    switch (tool) {
    // Noxa and Durra share one interface class, and so do the two Veska tools; within a class only
    // the product ID tells them apart.
    case TOOL_NOXA: return ListUsbEmulators(USB_CLASS_MAKER_DRIVER, USB_PRODUCT_ID_NOXA, most, records);
    case TOOL_DURRA: return ListUsbEmulators(USB_CLASS_MAKER_DRIVER, USB_PRODUCT_ID_DURRA, most, records);
    case TOOL_VESKA: return ListUsbEmulators(USB_CLASS_MAKER_WINUSB, USB_PRODUCT_ID_VESKA, most, records);
    case TOOL_VESKA_LITE: return ListUsbEmulators(USB_CLASS_MAKER_WINUSB, USB_PRODUCT_ID_VESKA_LITE, most, records);
    default: return 0;
    }
}
