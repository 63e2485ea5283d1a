#pragma once

#include <cstdint>
#include <vector>

#include "sim/emu/EmuSim.h"

// How a register that the library reaches through its register helpers lies
// in the simulator's target memory. The helpers send a unit of a
// little-endian area least significant byte first; the simulator takes a unit
// as a number sent most significant byte first and lays it down least
// significant byte first, so the register's bytes lie there swapped.
namespace sfr {

inline void Put(emusim::EmuSim& sim, uint32_t address, uint32_t bytes, uint32_t value)
{
    for (uint32_t k = 0; k < bytes; ++k) {
        sim.target[address + k] = uint8_t(value >> (8 * (bytes - 1 - k)));
    }
}

inline uint32_t Get(const emusim::EmuSim& sim, uint32_t address, uint32_t bytes)
{
    uint32_t v = 0;
    for (uint32_t k = 0; k < bytes; ++k) {
        const auto it = sim.target.find(address + k);
        v = v << 8 | (it == sim.target.end() ? 0 : it->second);
    }
    return v;
}

// A register value as a fill's pattern carries it, from `at` on: least
// significant byte first.
inline uint32_t Pattern(const std::vector<uint8_t>& params, size_t at, uint32_t bytes)
{
    uint32_t v = 0;
    for (uint32_t k = bytes; k-- > 0;) {
        v = v << 8 | params[at + k];
    }
    return v;
}

}  // namespace sfr
