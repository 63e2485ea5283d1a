#pragma once
// The DSP rewrite of .debug_info done over the pass's own DIE trees.
#include "passes/DspInfoRelocator.h"

namespace dwc {

class UnitDspRelocator : public DspInfoRelocator {
public:
    // False also when info or abbrev is not the pass's section object.
    bool relocate(ElfSection& info, ElfSection& abbrev, ElfSection* strings, const DspLayout& dsp, bool isDspFile,
                  const std::vector<uint32_t>& dspListOffsets, KeepNames& keepNames) override;
};

}  // namespace dwc
