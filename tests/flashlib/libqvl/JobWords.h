#pragma once

#include "api/core/Types.h"

// The whole job of one combined call: erase, write, verify, device and file checksums.
constexpr u32 JOB = 0x1 | 0x10 | 0x20 | 0x1000 | 0x2000;
// The mode entry of a device on a serial line.
constexpr u32 SERIAL_MODE_ENTRY = 1;
