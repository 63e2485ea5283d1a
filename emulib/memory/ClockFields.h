#pragma once

#include <cstdint>

// Field encodings of the target's clock registers (system clock dividers,
// PLL output divider, PLL multiplier fraction, on-chip oscillator select).

// A system clock divider field: 2 to the power v below 8, then 3, 6, 12, 24; others 1.
constexpr uint32_t ClockDivider(uint32_t field)
{
    constexpr uint32_t kOdd[] = {3, 6, 12, 24};
    return field < 8 ? 1u << field : field < 12 ? kOdd[field - 8] : 1;
}

constexpr uint32_t PllOutputDivider(uint32_t field)
{
    switch (field) {
    case 1: return 2;
    case 2: return 3;
    case 3: return 4;
    case 5: return 6;
    case 7: return 8;
    case 15: return 16;
    default: return 1;
    }
}

constexpr double PllFraction(uint32_t bits)
{
    constexpr double kFractions[] = {0, 0.33, 0.66, 0.5};
    return kFractions[bits & 3];
}

// The on-chip oscillator frequency of its select bits, MHz.
constexpr uint32_t HocoMhz(uint32_t select)
{
    switch (select & 7) {
    case 1: return 18;
    case 2: return 20;
    case 4: return 32;
    case 7: return 48;
    default: return 16;
    }
}
