#pragma once
// A unit of a DWARF version that the converter does not rewrite (DWARF 5):
// it is written out byte for byte, and only its values that point into what
// the conversion moves (its abbreviation table, DIEs of other units, its line
// program) are patched. Its location and range lists lie in sections that
// the conversion leaves alone.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "passes/AbbrevPointer.h"

namespace dwc {

class DebugAbbrevSection;

struct KeptUnit {
    AbbrevPointer abbrev;
    std::vector<uint32_t> referencesAt;  // DW_FORM_ref_addr values, by offset in the unit
    std::optional<uint32_t> stmtListAt;  // the unit DIE's DW_AT_stmt_list value
    std::optional<uint32_t> stmtList;
    std::optional<uint32_t> producerAt;  // the unit DIE's DW_AT_producer value
    uint32_t producerForm = 0;
};

// The message that refuses the unit at inputOffset, saying why.
std::string keptUnitRefusal(uint32_t inputOffset, uint16_t version, const std::string& why);

// Reads the header of a unit whose version the converter does not rewrite
// and walks its DIEs; none, with error naming the unit, when the unit cannot
// be kept whole: a version other than 5, an unknown unit type, no
// abbreviation table, an undeclared abbreviation or a form it cannot step
// over.
std::optional<KeptUnit> readKeptUnit(std::span<const uint8_t> unit, uint32_t inputOffset, bool swap,
                                     DebugAbbrevSection& abbrev, std::string& error);

}  // namespace dwc
