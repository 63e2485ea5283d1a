/*
 * Measures attribute values so that units left unchanged can still be searched. A declared form
 * goes through resolveIndirectForm first, and the form it yields goes to skipKeptFormValue, which
 * tries the fixed sizes and then the counted, terminated and LEB128 kinds. Both report failure
 * instead of guessing, since one value measured wrongly would misplace everything read after it.
 */
#include "dwarf/KeptForms.h"

#include <cstring>

#include "core/Leb128.h"
#include "dwarf/DwarfCodes.h"

namespace dwc {

namespace {

// The size of a form's values when it is one size for all; -1 for the
// others, 0 for forms whose value is not in the DIE.
int32_t fixedKeptSize(uint32_t form, uint8_t addressSize)
{
    using namespace dw;
    switch (form) {
    case FORM_addr: return addressSize;
    case FORM_flag_present:
    case FORM_implicit_const: return 0;
    case FORM_data1:
    case FORM_flag:
    case FORM_ref1:
    case FORM_strx1:
    case FORM_addrx1: return 1;
    case FORM_data2:
    case FORM_ref2:
    case FORM_strx2:
    case FORM_addrx2: return 2;
    case FORM_strx3:
    case FORM_addrx3: return 3;
    case FORM_data4:
    case FORM_ref4:
    case FORM_ref_addr:
    case FORM_strp:
    case FORM_sec_offset:
    case FORM_line_strp:
    case FORM_strp_sup:
    case FORM_ref_sup4:
    case FORM_strx4:
    case FORM_addrx4:
    case FORM_GNU_ref_alt:
    case FORM_GNU_strp_alt: return 4;
    case FORM_data8:
    case FORM_ref8:
    case FORM_ref_sig8:
    case FORM_ref_sup8: return 8;
    case FORM_data16: return 16;
    // Unknown forms share -1 with those of variable size; the switch in skipKeptFormValue tells
    // them apart and refuses the unknown ones.
    default: return -1;
    }
}

// A LEB128 number of any length: its bytes up to the first without bit 7.
bool skipLeb128(ByteCursor& cursor)
{
    // The value is not decoded, so it may be wider than 32 bits: 80 80 01 is passed as three
    // bytes.
    while (cursor.remaining() > 0)
        if (!(cursor.read8() & 0x80)) return true;
    return false;
}

// A lengthBytes of 0 means that the length is itself a ULEB128 number; otherwise it is the width
// of the length: 1, 2 or 4.
bool skipCountedBlock(ByteCursor& cursor, int lengthBytes)
{
    uint32_t length = 0;
    if (lengthBytes == 0) {
        const int32_t before = cursor.position();
        length = readUleb128(cursor);
        if (cursor.overrun() || cursor.position() == before) return false;
    } else {
        if (cursor.remaining() < lengthBytes) return false;
        length = lengthBytes == 1 ? cursor.read8() : lengthBytes == 2 ? cursor.read16() : cursor.read32();
    }
    return cursor.skip(int64_t(length));
}

}  // namespace

// A form that is not indirect comes back as given, with no byte read.
std::optional<uint32_t> resolveIndirectForm(ByteCursor& cursor, uint32_t form)
{
    // Each indirection reads at least one byte, so a chain ends with the
    // bytes.
    while (form == dw::FORM_indirect) {
        const int32_t before = cursor.position();
        form = readUleb128(cursor);
        if (cursor.overrun() || cursor.position() == before) return std::nullopt;
    }
    return form;
}

bool skipKeptFormValue(ByteCursor& cursor, uint32_t form, uint8_t addressSize)
{
    using namespace dw;
    // Without this test an address size of 0 would count as a value stepped over, though the
    // cursor had not moved.
    if (form == FORM_addr && addressSize != 2 && addressSize != 4 && addressSize != 8) return false;
    if (const int32_t fixed = fixedKeptSize(form, addressSize); fixed >= 0) return cursor.skip(fixed);
    switch (form) {
    case FORM_block1: return skipCountedBlock(cursor, 1);
    case FORM_block2: return skipCountedBlock(cursor, 2);
    case FORM_block4: return skipCountedBlock(cursor, 4);
    case FORM_block:
    case FORM_exprloc: return skipCountedBlock(cursor, 0);
    case FORM_string: {
        const uint8_t* at = cursor.data() + cursor.position();
        const void* end = cursor.remaining() > 0 ? std::memchr(at, 0, size_t(cursor.remaining())) : nullptr;
        // An unterminated string fails with the cursor unmoved; otherwise the terminator is passed
        // too, so "ab" takes 3 bytes.
        return end && cursor.skip(static_cast<const uint8_t*>(end) - at + 1);
    }
    case FORM_sdata:
    case FORM_udata:
    case FORM_ref_udata:
    case FORM_strx:
    case FORM_addrx:
    case FORM_loclistx:
    case FORM_rnglistx:
    case FORM_GNU_addr_index:
    case FORM_GNU_str_index: return skipLeb128(cursor);
    default: return false;
    }
}

}  // namespace dwc
