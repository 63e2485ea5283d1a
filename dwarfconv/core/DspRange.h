#pragma once
// What the command line says of DSP cores, and one DSP core's section found
// in an image: its name and address range.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace dwc {

// Group N, an ordered list of section names, becomes DSP core N.
using DspGroups = std::vector<std::vector<std::string>>;
// RAM section name to ROM section name.
using RomMap = std::map<std::string, std::string>;

struct DspRange {
    std::string name;
    uint32_t start = 0;
    uint32_t end = 0;  // inclusive
};

}  // namespace dwc
