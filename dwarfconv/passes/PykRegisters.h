#pragma once
// The debugger's numbers of the PYK core's registers. Call frames and
// location expressions number them apart: the frames' table covers the
// registers 0 to 8, the expressions' 0 to 15, and they differ at 5 and 8.
#include <cstdint>
#include <iterator>

namespace dwc {

inline uint32_t mapPykFrameRegister(uint32_t reg)
{
    static constexpr uint32_t NUMBERS[] = {38, 39, 40, 41, 32, 34, 36, 35, 37};
    return reg < std::size(NUMBERS) ? NUMBERS[reg] : reg;
}

inline uint32_t mapPykLocationRegister(uint32_t reg)
{
    static constexpr uint32_t NUMBERS[] = {38, 39, 40, 41, 32, 43, 36, 35, 46, 47, 48, 49, 50, 51, 52, 53};
    return reg < std::size(NUMBERS) ? NUMBERS[reg] : reg;
}

}  // namespace dwc
