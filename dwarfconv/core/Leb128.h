#pragma once
// LEB128 numbers of DWARF, read through a byte cursor and appended to byte
// vectors. Values are 32-bit: a number of more bits is read over all its
// bytes and gives its low 32 bits (a signed one its low 32 bits in two's
// complement); the bits beyond them are lost, never folded into the low
// ones. A number that runs past the cursor's end reads 0 and marks the
// cursor overrun.
#include <cstdint>
#include <vector>

#include "core/ByteCursor.h"

namespace dwc {

// A number that runs past the end leaves the cursor where it began.
inline uint32_t readUleb128(ByteCursor& cursor);
int32_t readSleb128(ByteCursor& cursor);
// readUleb128 of any length; readUleb128 takes a one-byte value, the usual
// one, without the call.
uint32_t readUleb128Any(ByteCursor& cursor);

inline uint32_t readUleb128(ByteCursor& cursor)
{
    if (cursor.remaining() > 0) {
        const uint8_t byte = cursor.data()[cursor.position()];
        if (!(byte & 0x80)) {
            cursor.skip(1);
            return byte;
        }
    }
    return readUleb128Any(cursor);
}

// The shortest encodings; the unsigned one inline, as abbreviation tables
// are written with it value by value.
inline void appendUleb128(std::vector<uint8_t>& out, uint32_t value)
{
    do {
        uint8_t byte = value & 0x7F;
        value >>= 7;
        if (value != 0) byte |= 0x80;
        out.push_back(byte);
    } while (value != 0);
}
void appendSleb128(std::vector<uint8_t>& out, int32_t value);

// The size of value's shortest unsigned encoding.
inline int ulebSize(uint32_t value)
{
    int count = 1;
    while (value >>= 7) ++count;
    return count;
}

}  // namespace dwc
