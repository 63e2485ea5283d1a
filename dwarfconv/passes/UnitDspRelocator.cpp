/*
 * Checks that the sections are the pass's own objects, binds them together and leaves the rewrite
 * to the .debug_info section.
 */
#include "passes/UnitDspRelocator.h"

#include "passes/DebugAbbrevSection.h"
#include "passes/DebugInfoSection.h"
#include "sections/StringTableSection.h"

namespace dwc {

bool UnitDspRelocator::relocate(ElfSection& info, ElfSection& abbrev, ElfSection* strings, const DspLayout& dsp,
                                bool isDspFile, const std::vector<uint32_t>& dspListOffsets,
                                KeepNames& keepNames)
{
    auto* units = dynamic_cast<DebugInfoSection*>(&info);
    auto* tables = dynamic_cast<DebugAbbrevSection*>(&abbrev);
    if (!units || !tables) return false;
    DebugInfoSection::Neighbours neighbours;
    neighbours.abbrev = tables;
    // A null or foreign string section becomes null here and does not fail the call, unlike the
    // two casts above.
    neighbours.strings = dynamic_cast<StringTableSection*>(strings);
    units->bind(neighbours);
    return units->relocateForDsp(dsp, isDspFile, dspListOffsets, keepNames);
}

}  // namespace dwc
