#pragma once

#include <cstdint>

#include "memory/QMXMemoryCmd.h"

inline constexpr uint32_t kErrNoInstruction = 0x01030103;

namespace inst {
// Instruction classes of a lookup (the one numbering run control also
// reads); when a pattern has several flow attributes the highest class wins.
inline constexpr uint32_t kClassNone = 0, kClassBranch = 1, kClassConditional = 2, kClassCall = 3,
                          kClassReturn = 4, kClassBreak = 5;
}  // namespace inst

// Looks the instruction up whose first four code bytes (first byte most
// significant) are `code` at `address` (pure).
uint32_t DecodeInstruction(uint32_t code, uint32_t address, QMXORV_INST_DATA* out);
// Reads the code bytes at the address and decodes them; a null record
// only reads.
uint32_t DO_GetORVINSTCODE(uint32_t address, QMXORV_INST_DATA* out);
