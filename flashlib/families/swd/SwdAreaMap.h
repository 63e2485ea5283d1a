#pragma once

#include <functional>

#include "api/MemoryInfo.h"
#include "api/core/Types.h"

// Reads a u32 of the device; 0 or the failure.
using SwdWordReader = std::function<u32(u32 address, u32* value)>;
// Reads the bank mode of dual-bank code flash; 0 or the failure.
using SwdBankModeReader = std::function<u32(bool* dualBank)>;

// The memory areas of a device's map type (1 to 6), sized from the words
// the device holds at fixed addresses. 0xE3000106 for any other map type; a
// failing read ends it with its code.
u32 BuildSwdMemoryAreas(u32 mapType, u32 protocolCode, const SwdWordReader& read, const SwdBankModeReader& bankMode,
                        MemoryInfo& memory);
