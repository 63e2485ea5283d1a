#pragma once
// The rewrite of a re-read image's .debug_info addresses for the DSP cores,
// done by the .debug_info pass's unit model, which the DSP pass reaches only
// through this interface.
#include <string>
#include <vector>

#include "core/DspLayout.h"
#include "sections/ElfSection.h"

namespace dwc {

class DspInfoRelocator {
public:
    virtual ~DspInfoRelocator() = default;
    // Patches the addresses of info's DIEs in place with the mappings of
    // DspLayout.h; in the final output it appends the names of the external
    // labels it keeps to keepNames. strings is ".debug_str", null when the
    // image has none. False when info cannot be parsed.
    virtual bool relocate(ElfSection& info, ElfSection& abbrev, ElfSection* strings, const DspLayout& dsp,
                          bool isDspFile, const std::vector<uint32_t>& dspListOffsets,
                          std::vector<std::string>& keepNames) = 0;
};

}  // namespace dwc
