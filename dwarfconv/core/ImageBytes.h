#pragma once
// The bytes of one ELF file as the section objects see them: not owned, with
// the file's byte order.
#include <cstdint>

namespace dwc {

struct ImageBytes {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    bool bigEndian = false;
    // Set when the bytes are a private mapping of the file that nothing has
    // changed in memory: lets go of the whole pages inside from to to, which
    // are read from the file again if they are touched.
    void (*releasePages)(const uint8_t* from, const uint8_t* to) = nullptr;

    // Whether the count bytes from offset lie inside the image.
    bool holds(uint64_t offset, uint64_t count) const { return offset <= size && count <= size - offset; }
};

}  // namespace dwc
