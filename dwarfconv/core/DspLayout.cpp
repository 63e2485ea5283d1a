/*
 * Collects an image's DSP sections as code and data ranges with the lowest start of each kind, and
 * maps debug addresses against them. The sections must be added before the first mapping, since a
 * later one can lower the start that results are counted from.
 */
#include "core/DspLayout.h"

#include <algorithm>

namespace dwc {

bool isDspCodeName(const std::string& name)
{
    return name.find("CODE") != std::string::npos;
}

void DspLayout::add(const std::string& name, uint32_t address, uint32_t size)
{
    // An empty section holds no address (its end would wrap below its start).
    if (size == 0) return;
    DspRange range{name, address, address + size - 1};
    if (isDspCodeName(name)) {
        code.add(range);
        lowestCode = std::min(lowestCode, address);
    } else {
        data.add(range);
        lowestData = std::min(lowestData, address);
    }
}

uint32_t mapDspAddress(const DspLayout& dsp, uint32_t address, bool relocate, bool rebaseData)
{
    if (findDspRange(dsp.data, address)) {
        if (!relocate) return NO_ADDRESS;
        return rebaseData ? address - dsp.lowestData : address;
    }
    if (findDspRange(dsp.code, address)) return relocate ? address - dsp.lowestCode : NO_ADDRESS;
    return relocate ? NO_ADDRESS : address;
}

uint32_t mapDspHighPc(const DspLayout& dsp, uint32_t highPc, bool relocate)
{
    // Zero has no last address: taking 1 from it would wrap to 0xFFFFFFFF.
    if (highPc == 0) return relocate ? NO_ADDRESS : 0;
    // With relocated code from 0x1000 to 0x10FF, 0x1100 itself lies outside, but its last address
    // maps to 0xFF, giving 0x100.
    const uint32_t last = mapDspAddress(dsp, highPc - 1, relocate, true);
    return last == NO_ADDRESS ? NO_ADDRESS : last + 1;
}

uint32_t mapDspRangesOffset(uint32_t offset, bool isDspFile, const std::vector<uint32_t>& dspListOffsets)
{
    const bool dspList = std::binary_search(dspListOffsets.begin(), dspListOffsets.end(), offset);
    return dspList == isDspFile ? offset : NO_ADDRESS;
}

uint32_t mapDspStaticAddress(const DspLayout& dsp, uint32_t address)
{
    return findDspRange(dsp.data, address) ? address - dsp.lowestData : address;
}

}  // namespace dwc
