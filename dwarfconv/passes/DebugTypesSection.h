#pragma once
// ".debug_types": DWARF 4's type units, which the conversion writes as they
// are but for their headers' abbreviation offsets: those follow their tables
// when .debug_abbrev is written again.
#include <string>

#include "sections/ElfSection.h"

namespace dwc {

class DebugAbbrevSection;

class DebugTypesSection : public ElfSection {
public:
    using ElfSection::ElfSection;

    // Once abbrev has been written again: every unit's header names where its
    // table went, and every other byte is kept. False, with error naming the
    // section and nothing changed, when a unit cannot be stepped over (its
    // length runs past the section, its header is cut off or of a version
    // without type units) or no table lies at its offset.
    bool followAbbreviations(DebugAbbrevSection& abbrev, std::string& error);
};

}  // namespace dwc
