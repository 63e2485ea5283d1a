#pragma once
// The DSP sections of one re-read image and how its debug addresses map onto
// the DSP cores.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/DspRanges.h"

namespace dwc {

struct DspLayout {
    DspRanges data;
    DspRanges code;  // names containing "CODE"
    uint32_t lowestData = 0xFFFFFFFF;
    uint32_t lowestCode = 0xFFFFFFFF;

    // Adds one DSP section to its list.
    void add(const std::string& name, uint32_t address, uint32_t size);
};

bool isDspCodeName(const std::string& name);

constexpr uint32_t NO_ADDRESS = 0xFFFFFFFF;

// An address of .debug_info in a re-read image: relocated addresses are
// counted from their DSP core's start (data only with rebaseData) and every
// other is NO_ADDRESS; addresses that are not relocated keep their value
// outside the DSP sections and become NO_ADDRESS inside them.
uint32_t mapDspAddress(const DspLayout& dsp, uint32_t address, bool relocate, bool rebaseData);
// DW_AT_high_pc, one past the end: its last address is mapped.
uint32_t mapDspHighPc(const DspLayout& dsp, uint32_t highPc, bool relocate);
// A unit's DW_AT_ranges: a DSP file keeps only the lists of its DSP
// sections, the final output only the others. dspListOffsets ascend, as the
// range lists lie in their section.
uint32_t mapDspRangesOffset(uint32_t offset, bool isDspFile, const std::vector<uint32_t>& dspListOffsets);
// A static variable's DW_OP_addr in a DSP file.
uint32_t mapDspStaticAddress(const DspLayout& dsp, uint32_t address);

}  // namespace dwc
