#include "dwarf/Forms.h"

#include "dwarf/DwarfCodes.h"

namespace dwc {

namespace {

void skipBlock(ByteCursor& cursor, uint32_t length)
{
    cursor.skip(int64_t(length));
}

}  // namespace

void skipFormValue(ByteCursor& cursor, uint32_t form)
{
    using namespace dw;
    // An indirect form names the real form first; a chain of them is
    // followed as far as the bytes go.
    while (form == FORM_indirect) {
        const int32_t before = cursor.position();
        form = cursor.readUleb128();
        if (cursor.position() == before) return;
    }
    switch (form) {
    case FORM_addr:
    case FORM_ref_addr:
    case FORM_data4:
    case FORM_strp:
    case FORM_ref4:
    case FORM_sec_offset:
        cursor.skip(4);
        break;
    case FORM_data2:
    case FORM_ref2:
        cursor.skip(2);
        break;
    case FORM_data8:
    case FORM_ref8:
        cursor.skip(8);
        break;
    case FORM_data1:
    case FORM_flag:
    case FORM_ref1:
        cursor.skip(1);
        break;
    case FORM_block1:
        if (cursor.remaining() >= 1) skipBlock(cursor, cursor.read8());
        break;
    case FORM_block2:
        if (cursor.remaining() >= 2) skipBlock(cursor, cursor.read16());
        break;
    case FORM_block4:
        if (cursor.remaining() >= 4) skipBlock(cursor, cursor.read32());
        break;
    case FORM_block:
    case FORM_exprloc: {
        const int32_t before = cursor.position();
        const uint32_t length = cursor.readUleb128();
        if (cursor.position() != before) skipBlock(cursor, length);
        break;
    }
    case FORM_string:
        while (cursor.remaining() > 0 && cursor.read8() != 0) {
        }
        break;
    case FORM_sdata:
        cursor.readSleb128();
        break;
    case FORM_udata:
    case FORM_ref_udata:
        cursor.readUleb128();
        break;
    default:
        break;
    }
}

void walkAttributes(ByteCursor& cursor, const AbbrevEntry& entry,
                    const std::function<bool(const AttributeValue&)>& visit)
{
    for (size_t i = 0; i < entry.specs.size(); ++i) {
        uint32_t form = entry.specs[i].form;
        if (form == dw::FORM_indirect) form = cursor.readUleb128();
        const int32_t at = cursor.position();
        skipFormValue(cursor, form);
        if (cursor.overrun()) return;
        if (!visit({at, cursor.position() - at, form, entry.specs[i].name, i})) return;
    }
}

bool isUnitReferenceForm(uint32_t form)
{
    using namespace dw;
    return form == FORM_ref1 || form == FORM_ref2 || form == FORM_ref4 || form == FORM_ref8 || form == FORM_ref_udata;
}

}  // namespace dwc
