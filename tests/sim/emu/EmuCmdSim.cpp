/*
 * Adds rows to the simulator's command table for emulator-memory fills and for a handful of
 * commands whose parameters are kept as members. Install must run before the first such command
 * arrives, and both objects must outlive its use, since the handlers capture them by pointer or
 * reference. A value set by one row, such as the baud rate, is read back by another.
 */
#include "sim/emu/EmuCmdSim.h"

namespace emusim {

void EmuCmdSim::Install(EmuSim& sim)
{
    // The header is 10 bytes (size code at 1, units at 2, address at 6), then one unit of pattern.
    // Until the size code is there, 11 bytes are asked for, enough to reach it; size code 2 then
    // gives 14.
    auto fillLength = [](const std::vector<uint8_t>& p) -> size_t { return 10 + (p.size() < 2 ? 1 : Unit(p[1])); };
    auto fill = [&sim](const std::vector<uint8_t>& p) {
        const uint32_t unit = Unit(p[1]);
        const uint32_t units = Be32(p, 2);
        const uint32_t address = Be32(p, 6);
        for (uint32_t k = 0; k < units; ++k) {
            for (uint32_t b = 0; b < unit; ++b) {
                // The same unit is repeated: 3 units of 2 bytes at 0x100 fill 0x100 to 0x105.
                sim.memory[address + k * unit + b] = p[10 + b];
            }
        }
        return Reserved();
    };
    sim.commands[0x28D2] = {fillLength, fill};
    sim.commands[0x28E7] = {fillLength, fill};
    // Read-modify-fill: each unit keeps the keep mask's bits and takes the value's.
    sim.commands[0x28D3] = {[](const std::vector<uint8_t>&) -> size_t { return 18; },
                            [&sim](const std::vector<uint8_t>& p) {
                                const uint32_t unit = Unit(p[1]);
                                const uint32_t keep = Be32(p, 10);
                                const uint32_t value = Be32(p, 14);
                                for (uint32_t k = 0; k < Be32(p, 2); ++k) {
                                    const uint32_t at = Be32(p, 6) + k * unit;
                                    uint32_t old = 0;
                                    for (uint32_t b = 0; b < unit; ++b) {
                                        old = old << 8 | sim.memory[at + b];
                                    }
                                    // Old 0xAB with keep 0x0F and value 0x50 becomes 0x5B. Value
                                    // bits are set even where keep is also set.
                                    const uint32_t now = (old & keep) | value;
                                    for (uint32_t b = 0; b < unit; ++b) {
                                        sim.memory[at + b] = uint8_t(now >> (8 * (unit - 1 - b)));
                                    }
                                }
                                return Reserved();
                            }};
    sim.commands[0x28FC] = Fixed(0, [this](const std::vector<uint8_t>&) { return Reply{d0Fifo}; });
    sim.commands[0x2881] = Fixed(1, [this](const std::vector<uint8_t>& p) {
        configurations.push_back(p[0]);
        return Reply{};
    });
    sim.commands[0x2880] = Fixed(1, [this](const std::vector<uint8_t>& p) {
        monitorPoints.push_back(p[0]);
        return Reply{};
    });
    sim.commands[0x280F] = Fixed(2, [this](const std::vector<uint8_t>& p) {
        leds.push_back(p);
        return Reply{};
    });
    sim.commands[0x2864] = Fixed(4, [this](const std::vector<uint8_t>& p) {
        baudRate = Be32(p, 0);
        return Reply{};
    });
    sim.commands[0x2865] = Fixed(0, [this](const std::vector<uint8_t>&) {
        Reply r;
        Put(r.data, baudRate, 4);
        Put(r.data, baudSecond, 4);
        return r;
    });
    sim.commands[0x2866] = Fixed(2, [this](const std::vector<uint8_t>& p) {
        sciControl = uint16_t(p[0] << 8 | p[1]);
        return Reply{};
    });
    sim.commands[0x2867] = Fixed(0, [this](const std::vector<uint8_t>&) {
        Reply r;
        Put(r.data, sciControl, 2);
        return r;
    });
}

void EmuCmdSim::Put(std::vector<uint8_t>& out, uint32_t value, uint32_t bytes)
{
    // Testing before the decrement lets the unsigned counter reach 0 and stop without wrapping.
    for (uint32_t b = bytes; b-- > 0;) {
        out.push_back(uint8_t(value >> (8 * b)));
    }
}

Reply EmuCmdSim::Reserved()
{
    Reply r{{}, true};
    r.noEndCode = true;
    return r;
}
}  // namespace emusim
