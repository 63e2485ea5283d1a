#pragma once

// Device paths of USB device interfaces, as device setup reports them:
// prefix#VID_vvvv&PID_pppp#serial#{class}.
#include <string>

#include "api/core/Types.h"

// Takes apart a device path (any letter case; the serial comes back
// upper-cased); false, with the outputs unchanged, for any other shape.
bool ParseUsbDevicePath(const std::string& path, u16& vendorId, u16& productId, std::string& serial);

// The device name an emulator is listed and opened by: the serial after its
// first "_", or the whole serial without one.
std::string UsbDeviceName(const std::string& serial);
