#pragma once

#include <cstdint>
#include <vector>

#include "base/QMXVeskaORV2.h"

// The alignment walk of a range: single bytes and words up to a 4-byte
// boundary, the aligned middle in the requested access size, then the tail.
struct AccessStep {
    uint32_t first;
    uint32_t last;
    QMXENM_MACCESS_SIZE size;
    bool operator==(const AccessStep&) const = default;
};

// With mergeTailBytes (writes) the byte tail of a byte access goes as one step.
std::vector<AccessStep> AccessSteps(uint32_t start, uint32_t end, QMXENM_MACCESS_SIZE size, bool mergeTailBytes);
