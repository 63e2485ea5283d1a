#pragma once
// The values of units that the converter keeps as they are (DWARF 5): every
// form of DWARF 2 to 5 and GNU's, stepped over by its size, so that the few
// values that point out of such a unit can be found.
#include <cstdint>
#include <optional>

#include "core/ByteCursor.h"
#include "dwarf/Abbrev.h"
#include "dwarf/DwarfCodes.h"

namespace dwc {

// Reads the form codes of DW_FORM_indirect up to the form of the value;
// none when they are cut off.
std::optional<uint32_t> resolveIndirectForm(ByteCursor& cursor, uint32_t form);
// Moves the cursor over one value of the form (not DW_FORM_indirect); false
// for a form it does not know or a value that is not all there. Section
// offsets are 4 bytes (32-bit DWARF).
bool skipKeptFormValue(ByteCursor& cursor, uint32_t form, uint8_t addressSize);

// Moves the cursor, just past a DIE's code, over the values that entry
// declares, calling seen(name, form, position) for each with the position of
// its value; false, with failedForm set, at a value it cannot step over.
// Values declared DW_FORM_flag_present or DW_FORM_implicit_const, which have
// no bytes in the DIE, are not seen: a run of them is passed in one move.
template <typename Seen>
bool skipKeptDieValues(ByteCursor& cursor, const AbbrevEntry& entry, uint8_t addressSize, uint32_t& failedForm,
                       Seen&& seen)
{
    const size_t count = entry.specs.size();
    for (size_t i = 0; i < count; ++i) {
        const AttrSpec& spec = entry.specs[i];
        if (spec.form == dw::FORM_flag_present || spec.form == dw::FORM_implicit_const) {
            i = entry.pastNoBytes(i, true) - 1;
            continue;
        }
        const std::optional<uint32_t> form = resolveIndirectForm(cursor, spec.form);
        const int32_t at = cursor.position();
        if (!form || !skipKeptFormValue(cursor, *form, addressSize)) {
            failedForm = form.value_or(spec.form);
            return false;
        }
        seen(spec.name, *form, at);
    }
    return true;
}

// Whether a value of the unit DIE names its line program by offset.
constexpr bool namesLineProgram(uint32_t name, uint32_t form)
{
    return name == dw::AT_stmt_list && (form == dw::FORM_sec_offset || form == dw::FORM_data4);
}

}  // namespace dwc
