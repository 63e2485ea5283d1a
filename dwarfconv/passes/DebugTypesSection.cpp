/*
 * Points the units of .debug_types at abbreviation tables and line programs that have moved, in
 * two passes. The first steps from unit to unit by unit_length, checks the header, finds the table
 * and walks the unit DIE for its line-program value, collecting a TypeUnit for each. The second
 * patches those places in a copy of the bytes, which becomes the section's output if it differs.
 * Refusals come from the first pass, so a bad last unit leaves the earlier ones unchanged.
 */
#include "passes/DebugTypesSection.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/Endian.h"
#include "core/Format.h"
#include "core/Leb128.h"
#include "dwarf/DwarfCodes.h"
#include "dwarf/KeptForms.h"
#include "passes/AbbrevPointer.h"
#include "passes/DebugAbbrevSection.h"
#include "passes/DwarfNeighbours.h"

namespace dwc {

namespace {

// unit_length, version, debug_abbrev_offset, address_size, type_signature,
// type_offset.
constexpr int64_t HEADER_SIZE = 4 + 2 + 4 + 1 + 8 + 4;
// These follow from the field widths: the 4-byte length puts the version at 4, the abbreviation
// offset at 4 + 2 = 6 and the address size at 6 + 4 = 10.
constexpr uint32_t VERSION_AT = 4;
constexpr uint32_t ABBREV_OFFSET_AT = 6;
constexpr uint32_t ADDRESS_SIZE_AT = 10;

struct TypeUnit {
    int64_t at = 0;  // in the section
    AbbrevPointer abbrev;
    std::optional<uint32_t> stmtListAt;  // in the unit
    int program = -1;
};

}  // namespace

bool DebugTypesSection::followAbbreviationsAndLines(DebugAbbrevSection& abbrev, const LineProgramIndex* lines,
                                                    std::string& error)
{
    const ByteCursor& in = input();
    const bool swap = image().bigEndian;
    // Every unit is read before any is changed.
    std::vector<TypeUnit> units;
    for (int64_t at = 0; at < in.length();) {
        uint8_t* unit = in.data() + at;
        const auto refuse = [&](const std::string& why) {
            error = formatText("Error, the type unit at 0x%x of .debug_types cannot be kept: %s\n", unsigned(at),
                               why.c_str());
            return false;
        };
        if (in.length() - at < HEADER_SIZE) return refuse("its header is cut off");
        const uint32_t length = load32(unit, swap);
        if (length == dw::DWARF64_LENGTH) return refuse("it is of 64-bit DWARF, which the converter does not read");
        // The length leaves out its own 4 bytes: 19 gives 23, the smallest unit accepted, so at
        // moves forward on every turn and the loop ends.
        const int64_t size = int64_t(length) + 4;
        if (size > in.length() - at) {
            error = "Error, a type unit of .debug_types runs past the end of the section\n";
            return false;
        }
        if (size < HEADER_SIZE) return refuse("its header is cut off");
        const uint16_t version = load16(unit + VERSION_AT, swap);
        if (!dw::isRewrittenVersion(version))
            return refuse(formatText("the converter knows no type unit of version %u", unsigned(version)));
        const uint32_t offset = load32(unit + ABBREV_OFFSET_AT, swap);
        TypeUnit found;
        found.at = at;
        found.abbrev = {abbrev.tableAt(offset), offset, ABBREV_OFFSET_AT};
        if (!found.abbrev.table) return refuse(formatText("no abbreviation table lies at 0x%x", unsigned(offset)));

        // The unit DIE, right behind the header, names the unit's program.
        ByteCursor die(unit + HEADER_SIZE, int32_t(size - HEADER_SIZE), swap);
        // A unit that ends at its header, or whose first code is 0, has no DIE to search; just its
        // abbreviation offset is followed.
        const uint32_t code = die.remaining() > 0 ? readUleb128(die) : 0;
        if (die.overrun()) return refuse("its unit DIE is cut off");
        if (code != 0) {
            const AbbrevEntry* entry = found.abbrev.table->find(code);
            if (!entry)
                return refuse(formatText("its unit DIE uses abbreviation %u, which its table does not declare",
                                         unsigned(code)));
            uint32_t failedForm = 0;
            const bool stepped = skipKeptDieValues(die, *entry, unit[ADDRESS_SIZE_AT], failedForm,
                                                   [&](uint32_t name, uint32_t form, int32_t value) {
                // The position counts from the cursor's start behind the header, so 5 here is byte
                // 28 of the unit. The first match wins.
                if (namesLineProgram(name, form) && !found.stmtListAt)
                    found.stmtListAt = uint32_t(HEADER_SIZE + value);
            });
            if (!stepped)
                return refuse(formatText("its unit DIE holds a value of form 0x%x that the converter cannot step "
                                         "over",
                                         unsigned(failedForm)));
        }
        // Looked up by the input offset. Without lines, program stays -1 and the second pass
        // leaves the value as it is.
        if (found.stmtListAt && lines) found.program = lines->findProgram(load32(unit + *found.stmtListAt, swap));
        units.push_back(found);
        at += size;
    }
    // Both stores replace 4 bytes by 4, so the places found in the first pass hold in the copy.
    std::vector<uint8_t> out(in.data(), in.data() + in.length());
    for (const TypeUnit& unit : units) {
        uint8_t* base = out.data() + unit.at;
        store32(base + unit.abbrev.at, unit.abbrev.followed(), swap);
        if (unit.stmtListAt) followLineProgram(lines, unit.program, base + *unit.stmtListAt, swap);
    }
    // Nothing moved: the section keeps its input bytes.
    if (std::equal(out.begin(), out.end(), in.data())) return true;
    setOwnOutput(std::move(out));
    return true;
}

}  // namespace dwc
