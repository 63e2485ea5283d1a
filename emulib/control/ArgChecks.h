#pragma once

#include <cstdint>

#include "base/QMXVeskaORV2.h"
#include "memory/MemCheck.h"

// Checks of the fill, write, code write and move commands: internal flash
// busy while the target runs, the ROM state, the option-setting guard and
// the trusted-memory area, in that order.
uint32_t ErrorChk_Fill(uint32_t start, uint32_t end, uint32_t patternLength, const uint8_t* pattern);
uint32_t ErrorChk_Write(uint32_t start, uint32_t end, QMXENM_MACCESS_SIZE size, const uint8_t* data);
uint32_t ErrorChk_CWrite(uint32_t start, uint32_t end, const uint8_t* data);
uint32_t ErrorChk_Move(uint32_t sourceStart, uint32_t sourceEnd, uint32_t destStart, uint32_t destEnd,
                       QMXENM_MACCESS_SIZE size);
