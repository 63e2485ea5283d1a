#pragma once
// One DSP core's section found in an image: its name and address range.
#include <cstdint>
#include <string>

namespace dwc {

struct DspRange {
    std::string name;
    uint32_t start = 0;
    uint32_t end = 0;  // inclusive
};

}  // namespace dwc
