/*
 * Checks that a version 5 unit can be copied unchanged and records where its patchable values lie.
 * readKeptUnit reads the header, finds the abbreviation table, then steps through the DIEs in one
 * flat pass, with the abbreviations telling which values to step over. Recorded positions count
 * from the start of the unit, while error messages add inputOffset to give the place in
 * .debug_info. Any refusal discards what was gathered so far.
 */
#include "passes/KeptUnit.h"

#include "core/ByteCursor.h"
#include "core/Format.h"
#include "core/Leb128.h"
#include "dwarf/DwarfCodes.h"
#include "dwarf/KeptForms.h"
#include "passes/DebugAbbrevSection.h"

namespace dwc {

namespace {

constexpr uint16_t KEPT_VERSION = 5;
// unit_length, version, unit_type, address_size, debug_abbrev_offset.
constexpr int32_t HEADER_SIZE = 12;
// unit_length takes 4 bytes, version 2, unit_type and address_size 1 each, so the offset follows
// at 8.
constexpr uint32_t ABBREV_OFFSET_AT = 8;

// The header's size for the unit type; 0 for types the converter does not
// know.
int32_t headerSize(uint8_t unitType)
{
    switch (unitType) {
    case dw::UT_compile:
    case dw::UT_partial: return HEADER_SIZE;
    case dw::UT_skeleton:
    case dw::UT_split_compile: return HEADER_SIZE + 8;  // dwo_id
    case dw::UT_type:
    case dw::UT_split_type: return HEADER_SIZE + 8 + 4;  // type_signature, type_offset
    default: return 0;
    }
}

bool isUnitTag(uint32_t tag)
{
    return tag == dw::TAG_compile_unit || tag == dw::TAG_partial_unit || tag == dw::TAG_type_unit ||
           tag == dw::TAG_skeleton_unit;
}

}  // namespace

std::string keptUnitRefusal(uint32_t inputOffset, uint16_t version, const std::string& why)
{
    return formatText("Error, the compile unit at 0x%x of .debug_info (DWARF version %u) cannot be kept: %s\n",
                      unsigned(inputOffset), unsigned(version), why.c_str());
}

std::optional<KeptUnit> readKeptUnit(std::span<const uint8_t> unit, uint32_t inputOffset, bool swap,
                                     DebugAbbrevSection& abbrev, std::string& error)
{
    // The cursor wants a mutable pointer, but nothing is written through it here.
    ByteCursor cursor(const_cast<uint8_t*>(unit.data()), int32_t(unit.size()), swap);
    cursor.read32();
    const uint16_t version = cursor.read16();
    const uint8_t unitType = cursor.read8();
    const uint8_t addressSize = cursor.read8();
    const auto refuse = [&](const std::string& why) -> std::optional<KeptUnit> {
        error = keptUnitRefusal(inputOffset, version, why);
        return std::nullopt;
    };
    // The version is tested first because earlier versions order the header differently, so the
    // unit type read above means nothing for them.
    if (version != KEPT_VERSION) return refuse("the converter knows no unit of that version");
    const int32_t header = headerSize(unitType);
    if (header == 0) return refuse(formatText("its unit type 0x%x is unknown", unsigned(unitType)));
    // The size needed depends on the type: a unit of 20 bytes is enough for a skeleton unit but
    // not for a type unit, which needs 24.
    if (int32_t(unit.size()) < header) return refuse("its header is cut off");

    KeptUnit kept;
    const uint32_t abbrevOffset = cursor.read32();
    kept.abbrev = {abbrev.tableAt(abbrevOffset), abbrevOffset, ABBREV_OFFSET_AT};
    if (!kept.abbrev.table) return refuse(formatText("no abbreviation table lies at 0x%x", unsigned(abbrevOffset)));

    // The cursor stands at 12, so this steps over the type's extra fields: 0 bytes for a compile
    // unit, 8 for a skeleton unit, 12 for a type unit.
    cursor.skip(header - cursor.position());
    bool first = true;
    while (cursor.remaining() > 0) {
        const int32_t start = cursor.position();
        const uint32_t code = readUleb128(cursor);
        if (cursor.overrun()) return refuse(formatText("the DIE at 0x%x is cut off", unsigned(inputOffset + start)));
        // A null entry closes a list of siblings and has no values. Depth is not tracked, since no
        // value sought here depends on it.
        if (code == 0) continue;
        const AbbrevEntry* entry = kept.abbrev.table->find(code);
        if (!entry)
            return refuse(formatText("the DIE at 0x%x uses abbreviation %u, which its table does not declare",
                                     unsigned(inputOffset + start), unsigned(code)));
        // Only the first DIE that is not null can be the unit DIE, and only if its tag is one of a
        // unit.
        const bool unitDie = first && isUnitTag(entry->tag);
        first = false;
        uint32_t failedForm = 0;
        const bool stepped = skipKeptDieValues(cursor, *entry, addressSize, failedForm,
                                               [&](uint32_t name, uint32_t form, int32_t at) {
            // References across units are gathered from every DIE, the line program and producer
            // from the unit DIE alone.
            if (form == dw::FORM_ref_addr) kept.referencesAt.push_back(uint32_t(at));
            if (!unitDie) return;
            if (namesLineProgram(name, form)) {
                kept.stmtListAt = uint32_t(at);
                kept.stmtList = load32(unit.data() + at, swap);
            }
            // A producer in another form is stepped over but not recorded, so producerAt stays
            // empty.
            if (name == dw::AT_producer && (form == dw::FORM_string || form == dw::FORM_strp)) {
                kept.producerAt = uint32_t(at);
                kept.producerForm = form;
            }
        });
        if (!stepped)
            return refuse(formatText("the DIE at 0x%x holds a value of form 0x%x that the converter cannot step over",
                                     unsigned(inputOffset + start), unsigned(failedForm)));
    }
    return kept;
}

}  // namespace dwc
