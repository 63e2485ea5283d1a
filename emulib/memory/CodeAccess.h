#pragma once

#include <cstdint>

#include "base/QMXVeskaORV2.h"

// Code bytes in instruction order: in a big-endian area the instruction
// bytes of a 4-byte unit lie mirrored in memory.
uint32_t DO_CDUMP(uint32_t start, uint32_t end, uint8_t* buffer);
uint32_t DO_CWRITE(uint32_t start, uint32_t end, QMXENM_VERIFY_SET verify, const uint8_t* data,
                   QMX_VERIFYERR_DATA* record);
