/*
 * Moves a ByteCursor over small hand-written attribute values and checks where it stops. The table
 * drives skipFormValue with one form per row; the second test lets walkAttributes go through a
 * whole entry and collects what it hands to the callback. The byte lists are read as
 * little-endian.
 */
#include "dwarf/Forms.h"

#include <gtest/gtest.h>

#include <vector>

#include "dwarf/DwarfCodes.h"

namespace dwc {
namespace {

TEST(FormsTest, SkipsEachFormByItsSizeAndNeverLeavesTheBytes)
{
    struct Case {
        uint32_t form;
        std::vector<uint8_t> bytes;
        // Cursor position after the skip, counted from 0. Several rows carry surplus bytes, so
        // that a skip to the end of the buffer would show: sdata 0x80 0x7f ends at 2, before the
        // 5.
        int32_t end;
    };
    const Case cases[] = {
        {dw::FORM_addr, {1, 2, 3, 4, 9}, 4},
        {dw::FORM_addr, {1, 2, 3}, 0},  // an address that does not fit is not skipped
        {dw::FORM_data2, {1, 2}, 2},
        {dw::FORM_ref8, {0, 0, 0, 0, 0, 0, 0, 0}, 8},
        {dw::FORM_string, {'a', 'b', 0, 'c'}, 3},
        {dw::FORM_string, {'a', 'b'}, 2},
        {dw::FORM_block1, {2, 7, 7, 9}, 3},
        {dw::FORM_block1, {9, 7, 7}, 1},  // runs past: just after the length
        {dw::FORM_block2, {0, 1, 7}, 2},  // little-endian length 0x100 runs past
        {dw::FORM_exprloc, {0x02, 7, 7}, 3},
        {dw::FORM_sdata, {0x80, 0x7f, 5}, 2},
        {dw::FORM_ref_udata, {0x81, 0x01}, 2},
        {dw::FORM_indirect, {dw::FORM_data2, 1, 2, 3}, 3},
        {dw::FORM_indirect, {dw::FORM_indirect, dw::FORM_data1, 1}, 3},
        {0x19, {1}, 0},  // flag_present has no bytes
        {0x02, {1}, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = c.bytes;
        ByteCursor cursor(bytes.data(), int32_t(bytes.size()), false);
        skipFormValue(cursor, c.form);
        EXPECT_EQ(cursor.position(), c.end) << "form " << c.form << " " << ::testing::PrintToString(c.bytes);
    }
}

TEST(FormsTest, WalkAttributesResolvesIndirectFormsAndStopsAtAShortValue)
{
    AbbrevEntry entry;
    entry.specs = {{dw::AT_name, dw::FORM_string}, {dw::AT_type, dw::FORM_indirect}, {dw::AT_low_pc, dw::FORM_addr}};
    // 'x' and 0 are the name; the ref4 code is the form that the indirect type names, with its
    // value at offsets 3 to 6. The last two bytes are too few for the four-byte address, so the
    // third attribute is not reported.
    std::vector<uint8_t> bytes = {'x', 0, dw::FORM_ref4, 1, 0, 0, 0, 1, 2};
    ByteCursor cursor(bytes.data(), int32_t(bytes.size()), false);
    std::vector<AttributeValue> seen;
    walkAttributes(cursor, entry, [&](const AttributeValue& v) {
        seen.push_back(v);
        return true;
    });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].form, dw::FORM_ref4);
    EXPECT_EQ(seen[1].offset, 3);
    EXPECT_EQ(seen[1].size, 4);
}

}  // namespace
}  // namespace dwc
