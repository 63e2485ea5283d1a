#pragma once

// The bulk endpoints of a device in USB direct-boot mode, read from the
// configuration descriptor its kernel driver hands out.
#include <cstddef>

#include "api/core/Types.h"

struct UsbEndpoints {
    bool hasIn = false;
    bool hasOut = false;
    u16 inPacketSize = 64;
    u16 outPacketSize = 64;
    // Position among the endpoint descriptors; the driver's transfer codes
    // are numbered by it.
    u8 inIndex = 0xFF;
    u8 outIndex = 0xFF;
};

// Walks the descriptors from the first byte; a descriptor shorter than 2
// bytes or reaching past the end stops the walk, and so does an endpoint
// descriptor too short to hold its packet size. The last IN and OUT endpoint
// seen count; one whose packet size is 0 cannot move data and is not taken.
UsbEndpoints WalkConfigurationDescriptor(const u8* bytes, size_t size);
