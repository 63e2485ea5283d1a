#pragma once
// LEB128 numbers of DWARF, read through a byte cursor and appended to byte
// vectors. Values are 32-bit. A value with bits beyond 32, or one that runs
// past the cursor's end, reads 0 and marks the cursor overrun: folding the
// high bits in, or dropping them, would turn a bad value into a plausible
// one.
#include <cstdint>
#include <vector>

#include "core/ByteCursor.h"

namespace dwc {

// A number that runs past the end leaves the cursor where it began.
uint32_t readUleb128(ByteCursor& cursor);
int32_t readSleb128(ByteCursor& cursor);

// The shortest encodings.
void appendUleb128(std::vector<uint8_t>& out, uint32_t value);
void appendSleb128(std::vector<uint8_t>& out, int32_t value);

// The size of value's shortest unsigned encoding.
inline int ulebSize(uint32_t value)
{
    int count = 1;
    while (value >>= 7) ++count;
    return count;
}

}  // namespace dwc
