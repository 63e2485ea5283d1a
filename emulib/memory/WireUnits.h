#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Units of 2 or 4 bytes travel as numbers, most significant byte first; the
// target lays them down in the byte order of their area. These convert
// between the two orders of one part (order 0 little, 1 big).

// The position, in a part as it travels, of the byte `offset` bytes into
// the part in memory.
inline size_t WireIndex(size_t offset, uint32_t unit, uint8_t order)
{
    return order == 1 || unit <= 1 ? offset : offset - offset % unit + (unit - 1 - offset % unit);
}

// The bytes a part of `units` units leaves in memory: `wire` holds the
// units as they travel, or, with a pattern length, a pattern that repeats
// over the part from its start.
inline std::vector<uint8_t> MemoryOrder(const uint8_t* wire, uint32_t units, uint32_t unit, uint8_t order,
                                        uint32_t patternLength)
{
    std::vector<uint8_t> memory(size_t(units) * unit);
    for (size_t k = 0; k < memory.size(); ++k) {
        const size_t w = WireIndex(k, unit, order);
        memory[k] = wire[patternLength != 0 ? w % patternLength : w];
    }
    return memory;
}
