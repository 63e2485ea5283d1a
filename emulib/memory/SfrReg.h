#pragma once

#include <cstdint>

#include "base/QMXVeskaORV2.h"

// Single registers of the target through the memory commands (DMA mode).
// Values travel most significant byte first.
uint32_t GetMcuSfrReg(uint32_t address, QMXENM_MACCESS_SIZE size, uint32_t units, uint8_t* out);
uint32_t SetMcuSfrReg(uint32_t address, QMXENM_MACCESS_SIZE size, const uint8_t* value);
// The same for one register as a number.
uint32_t GetMcuSfrValue(uint32_t address, QMXENM_MACCESS_SIZE size, uint32_t* value);
uint32_t SetMcuSfrValue(uint32_t address, QMXENM_MACCESS_SIZE size, uint32_t value);
// Enables (1) the RAMs flagged per RAM area through the RAM enable and
// module-stop registers, or restores (0) the values read before.
uint32_t SetRegRamEnable(uint32_t enable, const uint8_t* flags);
