#pragma once

#include <string>

#include "api/core/Types.h"

// What the library knows of one device that is programmed through a flash
// library in its RAM.
struct FlashLibraryDeviceParameter {
    static constexpr u32 FLAG_DFLCTL = 0x1;
    static constexpr u32 FLAG_NO_ID_AUTHENTICATION = 0x2;

    u32 deviceId;       // TARGETID of the device
    u32 areaMapType;    // 1 to 6
    u32 uidPrdRegType;  // where the unique ID and product name are read: 0 none, 1 or 2
    u32 cmdBuffAddr;    // start of the flash-library RAM area, the command block
    u32 ramSize;        // RAM available from cmdBuffAddr
    u32 cmdDataBuffSize;
    u32 stackSize;
    u32 swdSpeed;  // highest SWD clock in Hz
    std::string flmFileName;
    u32 flags;
};

// Ids match when (id ^ entry) & SWD_ID_MASK is 0: the revision, bits 15-12
// and bit 0 are ignored.
constexpr u32 SWD_ID_MASK = 0x0FFF0FFE;
// Designer code of the device maker in bits 11-1, and the fixed 1 of bit 0.
constexpr u32 SWD_DESIGNER_BITS = 0x447;

inline bool SwdIdMatches(u32 id, u32 entry) { return ((id ^ entry) & SWD_ID_MASK) == 0; }

// The first entry that matches the id, or null.
const FlashLibraryDeviceParameter* FindFlashLibraryDevice(u32 id);
// The id of a table row, for the few places that name one device.
u32 FlashLibraryDeviceId(u32 row);
