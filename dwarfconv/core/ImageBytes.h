#pragma once
// The bytes of one ELF file as the section objects see them: not owned, with
// the file's byte order.
#include <cstdint>

namespace dwc {

struct ImageBytes {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    bool bigEndian = false;

    // Whether the count bytes from offset lie inside the image.
    bool holds(uint64_t offset, uint64_t count) const { return offset <= size && count <= size - offset; }
};

}  // namespace dwc
