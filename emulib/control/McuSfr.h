#pragma once

#include <cstdint>

#include "memory/EndianState.h"

// Internal ROM and external bus state read from the MCU's mode registers.

// 1 or 0 in each output.
uint32_t GetMcuRomExtBusStatInfo(uint32_t* romEnabled, uint32_t* busEnabled);

// The ROM and bus state (bit 0 ROM, bit 1 bus) that a reset mode implies.
constexpr uint32_t RomBusStateOfResetMode(uint32_t mode)
{
    switch (mode) {
    case 0: case 3: case 4: case 5:
        return 1;
    case 1: case 6: case 7: case 8: case 12: case 14: case 15: case 16:
        return 3;
    default:
        return 2;
    }
}
