#pragma once
// Register renumbering in the location expressions of ORV and PYK images.
#include <cstdint>
#include <span>
#include <vector>

namespace dwc {

// The expression with the registers of machine renumbered for the debugger,
// or nothing when the expression names no register that changes (it then
// stays byte for byte, odd bytes included).
bool renumberExpressionRegisters(uint16_t machine, std::span<const uint8_t> expression,
                                 std::vector<uint8_t>& renumbered);

}  // namespace dwc
