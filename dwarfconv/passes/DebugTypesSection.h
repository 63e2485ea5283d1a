#pragma once
// ".debug_types": DWARF 4's type units, which the conversion writes as they
// are but for what in them points into sections it lays out anew: their
// headers' abbreviation offsets and their unit DIEs' DW_AT_stmt_list.
#include <string>

#include "sections/ElfSection.h"

namespace dwc {

class DebugAbbrevSection;
class LineProgramIndex;

class DebugTypesSection : public ElfSection {
public:
    using ElfSection::ElfSection;

    // Once abbrev has been written again and the line programs laid out
    // (lines: none without .debug_line): every unit's header names where its
    // table went, its unit DIE's DW_AT_stmt_list where its program went, and
    // every other byte is kept. False, with error naming the section or unit
    // and nothing changed, when a unit cannot be stepped over (its length
    // runs past the section, its header is cut off or of a version without
    // type units, its unit DIE is cut off, of an undeclared abbreviation or
    // holds a value of a form the converter does not know) or no table lies
    // at its offset.
    bool followAbbreviationsAndLines(DebugAbbrevSection& abbrev, const LineProgramIndex* lines, std::string& error);
};

}  // namespace dwc
