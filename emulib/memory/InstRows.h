#pragma once

#include <cstdint>

// The instruction patterns: pattern, mask, length, attributes, displacement
// mask, sign shift, right shift, 0; the first record whose first word is
// 0xFFFFFFFF ends the table.
inline constexpr uint32_t kInstRecords = 596;
const uint32_t (*GetINSTCMDPtr())[8];
