#pragma once

#include <string>

#include "api/core/Types.h"

// The flash-library images carried inside the library: position-independent
// Thumb programs that are copied to target RAM and started at their first byte.
class FlashLibrary {
public:
    // The image of that exact name, its size and its entry value (offset 0
    // with the Thumb bit); null with size 0 for any other name, the entry
    // value then left as it was.
    static const u8* GetFlashLibraryData(std::string name, u32* size, u32* entry);
};
