#pragma once
// The debugger's numbers of the PYK core's registers 0 to 15, for call
// frames and location expressions alike.
#include <cstdint>
#include <iterator>

namespace dwc {

inline uint32_t mapPykRegister(uint32_t reg)
{
    static constexpr uint32_t NUMBERS[] = {38, 39, 40, 41, 32, 43, 36, 35, 46, 47, 48, 49, 50, 51, 52, 53};
    return reg < std::size(NUMBERS) ? NUMBERS[reg] : reg;
}

}  // namespace dwc
