/*
 * Creates the link that suits a tool and holds the steps both kinds of link share. Find picks a
 * device path without reserving it; a derived Open then calls _BeginOpen, opens its device and
 * finishes with _EndOpen. The marker is taken in _BeginOpen, so an emulator that Find reported
 * free can still be refused there.
 */
#include "windows/link/EmulatorUsb.h"

#include "api/core/ApiConstants.h"
#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "api/core/Utility.h"
#include "link/UsbIds.h"
#include "windows/link/IoctlUsb.h"
#include "windows/link/UsbDiscovery.h"
#include "windows/link/VeskaWinUsb.h"

// The caller owns the new link; an unknown tool gives null.
AbstractUsb* AbstractUsb::CreateUsb(u32 tool)
{
    switch (tool) {
    case TOOL_NOXA: return new IoctlUsb(USB_VENDOR_ID, USB_PRODUCT_ID_NOXA);
    case TOOL_DURRA: return new IoctlUsb(USB_VENDOR_ID, USB_PRODUCT_ID_DURRA);
    case TOOL_VESKA: return new VeskaWinUsb(USB_VENDOR_ID, USB_PRODUCT_ID_VESKA);
    case TOOL_VESKA_LITE: return new VeskaWinUsb(USB_VENDOR_ID, USB_PRODUCT_ID_VESKA_LITE);
    default: return nullptr;
    }
}

void CloseUsbHandle(HANDLE& handle)
{
    // Null and INVALID_HANDLE_VALUE both count as closed, and the reset below makes a second call
    // harmless.
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CurrentUsbSystem().CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
}

EmulatorUsb::EmulatorUsb(const GUID& interfaceClass, u16 vendorId, u16 productId)
    : interfaceClass_(interfaceClass), vendorId_(vendorId), productId_(productId)
{
}

u32 EmulatorUsb::Find(const std::string& filter, std::string& path)
{
    std::string first;
    for (const std::string& candidate : ListDeviceInterfaces(interfaceClass_)) {
        u16 vendorId = 0, productId = 0;
        std::string serial;
        if (!ParseUsbDevicePath(candidate, vendorId, productId, serial)) continue;
        if (vendorId != vendorId_ || productId != productId_) continue;
        if (!filter.empty() && !string_Contains(serial, filter, true)) continue;
        path = candidate;
        // Remembered because path is overwritten by each later match. With A and B both taken and
        // no filter, the loop leaves B in path, and A is put back after it.
        if (first.empty()) first = candidate;
        const bool inUse = IsUsbDeviceInUse(serial);
        // A named emulator is the caller's choice even when it is taken;
        // without a name a taken one gives way to the next.
        if (!filter.empty() || !inUse) return SetResult(inUse ? qvlerr::TOOL_IN_USE : 0);
    }
    if (!first.empty()) {
        path = first;
        return SetResult(qvlerr::TOOL_IN_USE);
    }
    // Nothing matched, so path still has the caller's value.
    return SetResult(qvlerr::TOOL_NOT_FOUND);
}

std::string EmulatorUsb::GetName() const
{
    return name_;
}

u32 EmulatorUsb::_BeginOpen(const std::string& path, std::string& serial)
{
    u16 vendorId = 0, productId = 0;
    const bool parsed = ParseUsbDevicePath(path, vendorId, productId, serial);
    // Runs the derived class's Close, which gives back this link's own marker; otherwise reopening
    // the same emulator would find it in use.
    Close();
    // Without a serial there is no marker to hold, and no device Find gave.
    if (!parsed) return SetResult(qvlerr::TOOL_CONNECT);
    // From here on a failing Open has to call Close, or the marker would stay held.
    marker_ = AcquireUsbDeviceMarker(serial);
    if (marker_ == nullptr) return SetResult(qvlerr::TOOL_IN_USE);
    return 0;
}

u32 EmulatorUsb::_EndOpen(const std::string& serial)
{
    name_ = UsbDeviceName(serial);
    return SetResult(0);
}

void EmulatorUsb::_ReleaseMarker()
{
    if (marker_ != nullptr) CurrentUsbSystem().CloseHandle(marker_);
    marker_ = nullptr;
    name_.clear();
    // Clearing the latch is what makes the link usable again after a failed transfer, once it is
    // reopened.
    failed_ = false;
}
