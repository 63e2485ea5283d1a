#pragma once

// Finding the maker's USB devices through device setup, and the named
// semaphore that marks an emulator as in use across processes.
#include "windows/link/UsbDevicePath.h"
#include "windows/link/UsbSystem.h"

#include <string>
#include <vector>

#include "api/core/QVL.h"
#include "api/core/Types.h"

// Device-interface classes of the maker's kernel driver (Noxa and Durra
// emulators) and of its WinUSB devices (Veska and Veska Lite emulators).
extern const GUID USB_CLASS_MAKER_DRIVER;
extern const GUID USB_CLASS_MAKER_WINUSB;
// GUID_DEVINTERFACE_USB_DEVICE: devices in USB direct-boot mode.
extern const GUID USB_CLASS_USB_DEVICE;

// Upper-cased device paths of the present interfaces of the class, at most 32,
// in enumeration order.
std::vector<std::string> ListDeviceInterfaces(const GUID& interfaceClass);

// Upper-cased path of one device interface; empty when it cannot be read.
std::string GetDeviceInterfacePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& interfaceData);

// Whether the device behind the path is installed in the USBDevice setup
// class, that is served by WinUSB rather than the maker's kernel driver.
bool IsWinUsbDevice(const GUID& interfaceClass, const std::string& path);

// Whether another link, here or in another process, holds the emulator.
bool IsUsbDeviceInUse(const std::string& serial);

// Takes the emulator's in-use marker: a handle the caller closes to release
// it, or null when the emulator is in use or no marker can be made.
HANDLE AcquireUsbDeviceMarker(const std::string& serial);
