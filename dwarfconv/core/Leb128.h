#pragma once
// LEB128 encodings appended to a byte vector, always in their shortest form.
#include <cstdint>
#include <vector>

namespace dwc {

inline int writeUleb128(std::vector<uint8_t>& out, uint32_t value)
{
    int count = 0;
    do {
        uint8_t byte = value & 0x7f;
        value >>= 7;
        if (value != 0) byte |= 0x80;
        out.push_back(byte);
        ++count;
    } while (value != 0);
    return count;
}

inline int writeSleb128(std::vector<uint8_t>& out, int32_t value)
{
    int count = 0;
    for (;;) {
        const uint8_t byte = value & 0x7f;
        value >>= 7;  // arithmetic: the sign stays
        const bool last = (value == 0 && !(byte & 0x40)) || (value == -1 && (byte & 0x40));
        out.push_back(last ? byte : uint8_t(byte | 0x80));
        ++count;
        if (last) return count;
    }
}

inline int ulebSize(uint32_t value)
{
    int count = 1;
    while (value >>= 7) ++count;
    return count;
}

}  // namespace dwc
