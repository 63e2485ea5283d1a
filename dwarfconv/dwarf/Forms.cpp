/*
 * Steps a cursor over one attribute value, knowing only its form. Indirect forms are resolved
 * first, fixed sizes come from the shared table, and only values that carry their own length or
 * end mark reach the switch.
 */
#include "dwarf/Forms.h"

#include "dwarf/DwarfCodes.h"

namespace dwc {

namespace {

bool skipBlock(ByteCursor& cursor, uint32_t length)
{
    // Widened to 64 bits, a length of 0x80000000 or more stays positive instead of becoming a
    // backward move.
    return cursor.skip(int64_t(length));
}

}  // namespace

bool skipFormValue(ByteCursor& cursor, uint32_t form)
{
    using namespace dw;
    // An indirect form names the real form first; a chain of them is
    // followed as far as the bytes go.
    while (form == FORM_indirect) {
        const int32_t before = cursor.position();
        form = readUleb128(cursor);
        // An unmoved position means that no form code was left to read.
        if (cursor.position() == before) return false;
    }
    // Unknown forms come back as size 0, so they succeed here without moving the cursor.
    if (const int32_t fixed = fixedFormSize(form); fixed >= 0) return cursor.skip(fixed);
    switch (form) {
    case FORM_block1:
        return cursor.remaining() >= 1 && skipBlock(cursor, cursor.read8());
    case FORM_block2:
        return cursor.remaining() >= 2 && skipBlock(cursor, cursor.read16());
    case FORM_block4:
        return cursor.remaining() >= 4 && skipBlock(cursor, cursor.read32());
    case FORM_block:
    case FORM_exprloc: {
        const int32_t before = cursor.position();
        const uint32_t length = readUleb128(cursor);
        return cursor.position() != before && skipBlock(cursor, length);
    }
    case FORM_string:
        return skipString(cursor);
    case FORM_sdata: {
        const int32_t before = cursor.position();
        readSleb128(cursor);
        return cursor.position() != before;
    }
    case FORM_udata:
    case FORM_ref_udata: {
        const int32_t before = cursor.position();
        readUleb128(cursor);
        return cursor.position() != before;
    }
    default:
        return true;
    }
}

}  // namespace dwc
