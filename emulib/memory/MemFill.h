#pragma once

#include <cstdint>

#include "base/QMXVeskaORV2.h"

inline constexpr uint32_t kFillPieceLimit = 8192;

// Fills start .. end with a pattern of 1, 2, 4 or 8 bytes: the pattern is
// a value of its length, most significant byte first, repeated over the
// range and laid down in the target's order.
uint32_t DO_FILL(uint32_t start, uint32_t end, QMXENM_VERIFY_SET verify, QMXENM_MACCESS_SIZE size,
                 uint32_t patternLength, const uint8_t* pattern, QMX_VERIFYERR_DATA* record);
uint32_t MemFill(uint32_t start, uint32_t end, QMXENM_VERIFY_SET verify, QMXENM_MACCESS_SIZE size,
                 uint32_t patternLength, const uint8_t* pattern, QMX_VERIFYERR_DATA* record);
