/*
 * Splits a device interface path at its "#" signs into vendor, product and serial, and derives an
 * emulator's short name from such a serial.
 */
#include "windows/link/UsbDevicePath.h"

#include <vector>

#include "api/core/Utility.h"

namespace {

// The leading hexadecimal digits of the text; 0 when there are none.
u16 LeadingHex(const std::string& digits)
{
    u16 value = 0;
    for (char c : digits) {
        u16 digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<u16>(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<u16>(c - 'A' + 10);
        } else {
            break;
        }
        // Callers pass at most four digits, so the value cannot exceed 0xFFFF.
        value = static_cast<u16>(value * 16 + digit);
    }
    return value;
}

}  // namespace

bool ParseUsbDevicePath(const std::string& path, u16& vendorId, u16& productId, std::string& serial)
{
    std::string upper = path;
    // LeadingHex and the prefix tests below know only capital letters.
    string_ToUpper(upper);
    const std::vector<std::string> parts = string_Split(upper, "#");
    if (parts.size() != 4) return false;
    const std::string& ids = parts[1];
    if (ids.size() < 13 || ids.compare(0, 4, "VID_") != 0 || ids.compare(9, 4, "PID_") != 0) return false;
    vendorId = LeadingHex(ids.substr(4, 4));
    // With nothing after "PID_" this yields 0 and the path is still accepted.
    productId = LeadingHex(ids.substr(13, 4));
    serial = parts[2];
    return true;
}

std::string UsbDeviceName(const std::string& serial)
{
    const size_t underscore = serial.find('_');
    // "AB_12_3" gives "12_3": only the first underscore splits.
    return underscore == std::string::npos ? serial : serial.substr(underscore + 1);
}
