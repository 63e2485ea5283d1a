#pragma once

#include <string>

#include "api/core/Types.h"

// An image the library carries: emulator boot firmware, monitor programs
// and FPGA designs.
struct InternalImage {
    const char* name;
    const u8* bytes;
    u32 size;
};

extern const InternalImage INTERNAL_IMAGES[];
extern const u32 INTERNAL_IMAGE_COUNT;

// The carried image of that name (case is ignored), or null with a size of 0.
const u8* GetInternalFile(const std::string& name, u32* size);
