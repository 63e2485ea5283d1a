#pragma once
// ".debug_frame": every CIE and FDE rebuilt with the debugger's register
// numbers and the machine's offset corrections, CIEs as version 3, each FDE
// pointed at its CIE's new offset.
#include "sections/ElfSection.h"

namespace dwc {

class DebugFrameSection : public ElfSection {
public:
    DebugFrameSection(const SectionHeader& header, ImageBytes image, int index, uint16_t machine);

    // False, with a message, for a record that runs past the section or an
    // FDE whose CIE is not in it.
    bool convert() override;

private:
    uint16_t machine_;
};

}  // namespace dwc
