#pragma once

#include <cstdint>

// The emulator's FPGA registers: 16-bit registers in its own address space,
// held most significant byte first.

// One emulator-memory fill of one word unit.
uint32_t WriteFpgaReg(uint32_t address, uint16_t value);
// One emulator-memory read of one word unit; a failure leaves *value as it was.
uint32_t ReadFpgaReg(uint32_t address, uint16_t* value);
