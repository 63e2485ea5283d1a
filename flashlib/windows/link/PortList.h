#pragma once

#include <functional>
#include <string>

#include "api/core/QVL.h"
#include "api/core/Types.h"

// One serial port of the device-setup database.
struct PortEntry {
    u32 number = 0;  // the number after "COM"
    std::string name;
    std::string description;
    u16 vendorId = 0;
    u16 productId = 0;
};

// The port number of a listed name: "COM" (as written) followed by leading
// decimal digits; 0 when the name is not listed.
u32 ListedPortNumber(const std::string& name);

// Takes apart an upper-case device instance ID USB\VID_vvvv&PID_pppp\serial;
// false, with the outputs unchanged, for any other shape.
bool ParseUsbInstanceId(const std::string& instanceId, u16& vendorId, u16& productId, std::string& serial);

// Reads the device at an index of the device-setup database into entry,
// whose number stays 0 when the device is not a listed port; false once the
// index is past the last device.
using PortReader = std::function<bool(u32 index, PortEntry& entry)>;

// The serial port list: the first count ports in the database's order, then
// sorted by number (COM2 before COM10; equal numbers in the order found),
// written into records with names cut to 63 bytes and descriptions to 79.
// Returns the number written.
u32 ListPorts(const PortReader& read, u32 count, tag_QVL_CommListInfo* records);
