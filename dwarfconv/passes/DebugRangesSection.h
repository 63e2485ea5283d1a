#pragma once
// The range lists ".debug_ranges": the image's own section, or an empty one
// that enters the output only when the conversion gives it range lists and
// marks it to be emitted.
#include "sections/ElfSection.h"

namespace dwc {

class DebugRangesSection : public ElfSection {
public:
    using ElfSection::ElfSection;
    // The section an image without ".debug_ranges" starts with.
    static std::unique_ptr<DebugRangesSection> empty(ImageBytes image);
    // The name a new section gets in the rebuilt section-name table.
    void setNameOffset(uint32_t offset) { mutableHeader().name = offset; }
};

}  // namespace dwc
