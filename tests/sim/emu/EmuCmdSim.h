#pragma once

#include <cstdint>
#include <vector>

#include "sim/emu/EmuSim.h"

// The emulator's side of its own memory fills, the D0 FIFO, the Veska's
// facility commands and the serial port to the target. Fills land in the
// simulator's emulator memory (units most significant byte first, as they
// travel); the other commands keep what they were sent.
namespace emusim {

class EmuCmdSim {
public:
    std::vector<uint8_t> d0Fifo = std::vector<uint8_t>(2048);
    std::vector<uint8_t> configurations;  // 0x2881 bytes, in order
    std::vector<uint8_t> monitorPoints;   // 0x2880 byte-order bytes, in order
    std::vector<std::vector<uint8_t>> leds;
    // The serial port: the baud rate the emulator holds and the second word
    // it reports beside it, and the control word.
    uint32_t baudRate = 0;
    uint32_t baudSecond = 0;
    uint16_t sciControl = 0;

    void Install(EmuSim& sim);

private:
    static uint32_t Unit(uint8_t size) { return size == 0 ? 1 : size == 1 ? 2 : 4; }
    static uint32_t Be32(const std::vector<uint8_t>& p, size_t at)
    {
        return uint32_t(p[at]) << 24 | uint32_t(p[at + 1]) << 16 | uint32_t(p[at + 2]) << 8 | p[at + 3];
    }
    static void Put(std::vector<uint8_t>& out, uint32_t value, uint32_t bytes);
    // Emulator-memory replies: the status, a reserved word, no end code.
    static Reply Reserved();
    static EmuSim::Command Fixed(size_t n, std::function<Reply(const std::vector<uint8_t>&)> handle)
    {
        return EmuSim::Command{[n](const std::vector<uint8_t>&) { return n; }, std::move(handle)};
    }
};

}  // namespace emusim
