#pragma once
// Attribute values walked by their forms only.
#include <algorithm>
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

// The size of the form's values when it is one size for all, else -1. A
// form whose values have no bytes in the DIE (DW_FORM_flag_present,
// DW_FORM_implicit_const), and one unknown here, which skipFormValue passes
// as such, is of size 0: runs of values without bytes are passed over as
// one, however many of them a declaration holds.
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
    case FORM_block1:
    case FORM_block2:
    case FORM_block4:
    case FORM_block:
    case FORM_exprloc:
    case FORM_string:
    case FORM_sdata:
    case FORM_udata:
    case FORM_ref_udata:
    case FORM_indirect: return -1;
    default: return 0;
    }
}

// Whether the form's value names a DIE of the same unit by its offset in
// the unit.
constexpr bool isUnitReferenceForm(uint32_t form)
{
    using namespace dw;
    return form == FORM_ref1 || form == FORM_ref2 || form == FORM_ref4 || form == FORM_ref8 || form == FORM_ref_udata;
}

// Moves the cursor over the value of the declaration's value at index and
// says where it lay; false when it runs past.
inline bool passDeclaredValue(ByteCursor& cursor, const AbbrevEntry& entry, size_t index, AttributeValue& value)
{
    uint32_t form = entry.specs[index].form;
    if (form == dw::FORM_indirect) form = readUleb128(cursor);
    const int32_t at = cursor.position();
    // Most values have a fixed size: those skip the general walk.
    const int32_t fixed = fixedFormSize(form);
    if (fixed >= 0 ? !cursor.skip(fixed) : !skipFormValue(cursor, form)) return false;
    value = AttributeValue{at, cursor.position() - at, form, entry.specs[index].name, index};
    return true;
}

template <typename Visit>
void walkAttributes(ByteCursor& cursor, const AbbrevEntry& entry, Visit&& visit)
{
    // The visitor may change what the cursor reads, never the entry.
    const size_t count = entry.specs.size();
    for (size_t i = 0; i < count; ++i) {
        AttributeValue value;
        if (!passDeclaredValue(cursor, entry, i, value) || !visit(value)) return;
    }
}

// Walks as walkAttributes does over the values before the one at index
// until (all by default); where the entry has an index, it passes over each
// run of values that the declaration gives forms without bytes in one move,
// unvisited: a DIE of a declaration of many such values costs its own bytes,
// not its declaration's length. False where a value ran past.
template <typename Visit>
bool walkValuesWithBytes(ByteCursor& cursor, const AbbrevEntry& entry, Visit&& visit, size_t until = SIZE_MAX)
{
    const size_t count = std::min(entry.specs.size(), until);
    const bool indexed = entry.lookup.get() != nullptr;
    for (size_t i = 0; i < count;) {
        if (indexed && fixedFormSize(entry.specs[i].form) == 0) {
            i = entry.pastNoBytes(i);
            continue;
        }
        AttributeValue value;
        if (!passDeclaredValue(cursor, entry, i, value)) return false;
        if (!visit(value)) return true;
        ++i;
    }
    return true;
}

}  // namespace dwc
