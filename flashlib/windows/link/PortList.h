#pragma once

#include <string>
#include <vector>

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

// "COM" and a decimal number above 0, any letter case: the names Open takes.
bool IsComPortName(const std::string& name);

// The port number of a listed name: "COM" (as written) followed by leading
// decimal digits; 0 when the name is not listed.
u32 ListedPortNumber(const std::string& name);

// Takes apart an upper-case device instance ID USB\VID_vvvv&PID_pppp\serial;
// false, with the outputs unchanged, for any other shape.
bool ParseUsbInstanceId(const std::string& instanceId, u16& vendorId, u16& productId, std::string& serial);

// The longest start of a UTF-8 text of at most `most` bytes that ends
// between characters.
std::string CutUtf8(const std::string& text, size_t most);

// Writes the ports in the order of their numbers (COM2 before COM10; equal
// numbers in the order found) into at most count records; returns the
// number written.
u32 WritePortList(std::vector<PortEntry> entries, u32 count, tag_QVL_CommListInfo* records);
