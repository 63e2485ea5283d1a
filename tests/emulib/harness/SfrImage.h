#pragma once

#include <cstdint>
#include <vector>

#include "sim/emu/EmuSim.h"

// How a register that the library reaches through its register helpers lies
// in the simulator's target memory: in the byte order of its address, least
// significant byte first unless the simulator is told the range is
// big-endian.
namespace sfr {

inline void Put(emusim::EmuSim& sim, uint32_t address, uint32_t bytes, uint32_t value)
{
    const bool big = sim.BigEndianAt(address);
    for (uint32_t k = 0; k < bytes; ++k) {
        sim.target[address + k] = uint8_t(value >> (8 * (big ? bytes - 1 - k : k)));
    }
}

inline uint32_t Get(const emusim::EmuSim& sim, uint32_t address, uint32_t bytes)
{
    const bool big = sim.BigEndianAt(address);
    uint32_t v = 0;
    for (uint32_t k = 0; k < bytes; ++k) {
        const auto it = sim.target.find(address + (big ? k : bytes - 1 - k));
        v = v << 8 | (it == sim.target.end() ? 0 : it->second);
    }
    return v;
}

// A register value as a fill or write command carries it, from `at` on, in
// the byte order the command names (its byte 1).
inline uint32_t Pattern(const std::vector<uint8_t>& params, size_t at, uint32_t bytes)
{
    const bool big = params[1] == 1;
    uint32_t v = 0;
    for (uint32_t k = 0; k < bytes; ++k) {
        v = v << 8 | params[at + (big ? k : bytes - 1 - k)];
    }
    return v;
}

}  // namespace sfr
