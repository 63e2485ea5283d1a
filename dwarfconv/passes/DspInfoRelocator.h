#pragma once
// The rewrite of a re-read image's .debug_info addresses for the DSP cores,
// done by the .debug_info pass's unit model, which the DSP pass reaches only
// through this interface.
#include <vector>

#include "core/DspLayout.h"
#include "sections/ElfSection.h"
#include "sections/KeepNames.h"

namespace dwc {

class DspInfoRelocator {
public:
    virtual ~DspInfoRelocator() = default;
    // Patches the addresses of info's DIEs in place with the mappings of
    // DspLayout.h; in the final output it adds the names of the external
    // labels it keeps to keepNames, and tells keepNames of every value before
    // rewriting it. strings is ".debug_str", null when the image has none.
    // False when info cannot be parsed.
    virtual bool relocate(ElfSection& info, ElfSection& abbrev, ElfSection* strings, const DspLayout& dsp,
                          bool isDspFile, const std::vector<uint32_t>& dspListOffsets, KeepNames& keepNames) = 0;
};

}  // namespace dwc
