#pragma once
// ".debug_pubnames" and ".debug_pubtypes": each set of names pointed at its
// compile unit's new place, and each name at its DIE's new offset.
#include "passes/UnitQueries.h"
#include "sections/ElfSection.h"

namespace dwc {

class NameTableSection : public ElfSection {
public:
    using ElfSection::ElfSection;
    // Copies the input and re-points it through units; sets whose unit is
    // unknown stay as they are.
    void repoint(const UnitQueries& units);
};

// The same on a section's bytes, in place.
void repointNameTables(ByteCursor section, const UnitQueries& units);

}  // namespace dwc
