#pragma once

#include <vector>

#include "api/core/AddressRange.h"
#include "api/core/Types.h"

class MemoryInfo;

// The erase blocks of one lock-bit area (code flash 1 or 2, user boot area)
// in the order of their bits in the lock-bit and OTP code. Block 0 lies at
// the area's start, or at its top where the area numbers its blocks from the
// top; each block is as long as the erase unit found at it, so an area built
// of two block sizes is numbered block by block. The walk ends after `limit`
// blocks, at an address without an erase unit, or before a block that would
// reach past the area.
std::vector<Address> KilnFLockBitBlocks(const MemoryInfo& memory, const Address& area, u32 limit);
