#pragma once
// LEB128 numbers of DWARF, read through a byte cursor and appended to byte
// vectors. Values are 32-bit: bits beyond 32 are dropped, never shifted
// around into the low ones.
#include <cstdint>
#include <vector>

#include "core/ByteCursor.h"

namespace dwc {

// An encoding that runs past the cursor's end marks the cursor overrun.
uint32_t readUleb128(ByteCursor& cursor);
int32_t readSleb128(ByteCursor& cursor);

// The shortest encodings.
void appendUleb128(std::vector<uint8_t>& out, uint32_t value);
void appendSleb128(std::vector<uint8_t>& out, int32_t value);

}  // namespace dwc
