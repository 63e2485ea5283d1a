#pragma once
// Attribute values walked by their forms only.
#include <cstdint>

#include "core/ByteCursor.h"
#include "core/Leb128.h"
#include "dwarf/Abbrev.h"
#include "dwarf/DwarfCodes.h"

namespace dwc {

// Moves the cursor over one value of the form. A value that would leave the
// cursor's range moves it no further than it can read whole (a block whose
// length runs past stays just behind its length); a form without bytes of
// its own, or unknown, moves nothing. False when the value was not all
// there.
bool skipFormValue(ByteCursor& cursor, uint32_t form);

// skipFormValue of a DW_FORM_string, inline: names are most of the values
// that have no fixed size. Unterminated, it takes the rest of the bytes.
inline bool skipString(ByteCursor& cursor)
{
    const uint8_t* at = cursor.data() + cursor.position();
    const int32_t remaining = cursor.remaining();
    for (int32_t i = 0; i < remaining; ++i)
        if (at[i] == 0) return cursor.skip(i + 1);
    cursor.skip(remaining);
    return false;
}

// One attribute value met by walkAttributes.
struct AttributeValue {
    int32_t offset = 0;  // of the value in the cursor's bytes
    int32_t size = 0;
    uint32_t form = 0;   // an indirect form resolved
    uint32_t name = 0;
    size_t index = 0;    // in the abbreviation's attribute list
};

// Walks the values that entry declares from the cursor's position, calling
// visit for each until it returns false; stops at a value that runs past.
// A template: it runs for every DIE read or patched.
template <typename Visit>
void walkAttributes(ByteCursor& cursor, const AbbrevEntry& entry, Visit&& visit);

// The size of the form's values when it is one size for all, else -1.
constexpr int32_t fixedFormSize(uint32_t form)
{
    using namespace dw;
    switch (form) {
    case FORM_addr:
    case FORM_ref_addr:
    case FORM_data4:
    case FORM_strp:
    case FORM_ref4:
    case FORM_sec_offset: return 4;
    case FORM_data2:
    case FORM_ref2: return 2;
    case FORM_data8:
    case FORM_ref8:
    case FORM_ref_sig8: return 8;
    case FORM_data1:
    case FORM_flag:
    case FORM_ref1: return 1;
    default: return -1;
    }
}

// Whether the form's value names a DIE of the same unit by its offset in
// the unit.
constexpr bool isUnitReferenceForm(uint32_t form)
{
    using namespace dw;
    return form == FORM_ref1 || form == FORM_ref2 || form == FORM_ref4 || form == FORM_ref8 || form == FORM_ref_udata;
}

template <typename Visit>
void walkAttributes(ByteCursor& cursor, const AbbrevEntry& entry, Visit&& visit)
{
    // The visitor may change what the cursor reads, never the entry.
    const AttrSpec* specs = entry.specs.data();
    const size_t count = entry.specs.size();
    for (size_t i = 0; i < count; ++i) {
        uint32_t form = specs[i].form;
        if (form == dw::FORM_indirect) form = readUleb128(cursor);
        const int32_t at = cursor.position();
        // Most values have a fixed size: those skip the general walk.
        const int32_t fixed = fixedFormSize(form);
        if (fixed >= 0 ? !cursor.skip(fixed) : !skipFormValue(cursor, form)) return;
        if (!visit(AttributeValue{at, cursor.position() - at, form, specs[i].name, i})) return;
    }
}

}  // namespace dwc
