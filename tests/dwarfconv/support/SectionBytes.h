#pragma once
// Section objects over a byte vector of a test, as if the image held only
// that section.
#include <memory>
#include <vector>

#include "core/ImageBytes.h"
#include "sections/ElfSection.h"

namespace dwc::test {

inline SectionHeader headerOver(const std::vector<uint8_t>& bytes)
{
    SectionHeader h;
    h.type = elf::SHT_PROGBITS;
    h.size = uint32_t(bytes.size());
    return h;
}

inline ImageBytes imageOver(std::vector<uint8_t>& bytes, bool bigEndian = false)
{
    return {bytes.data(), uint32_t(bytes.size()), bigEndian};
}

inline std::vector<uint8_t> outputOf(const ElfSection& section)
{
    const ByteCursor& out = section.output();
    return {out.data(), out.data() + out.length()};
}

// Little-endian 32-bit words.
inline void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace dwc::test
