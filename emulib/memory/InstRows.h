#pragma once

#include <cstdint>

// The instruction patterns: pattern, mask, length, attributes, displacement
// mask, sign shift, right shift, 0; the first record whose first word is
// 0xFFFFFFFF ends the table.
inline constexpr uint32_t kInstRecords = 596;
const uint32_t (*GetINSTCMDPtr())[8];

namespace inst {
// Attribute bits of a pattern (word 3) that say how it changes the flow.
inline constexpr uint32_t kAttrBranch = 0x001, kAttrConditional = 0x002, kAttrCall = 0x004, kAttrReturn = 0x008,
                          kAttrBreak = 0x010;
}  // namespace inst
