/*
 * Checks the two steps of passing over an attribute value: resolveIndirectForm finds the form a
 * value really has, and skipKeptFormValue then steps over it and tells whether it was there in
 * full. The second does not follow FORM_indirect itself, so a caller has to resolve the form
 * first.
 */
#include "dwarf/KeptForms.h"

#include <gtest/gtest.h>

#include <vector>

#include "dwarf/DwarfCodes.h"

namespace dwc {
namespace {

TEST(KeptFormsTest, StepsOverEachFormOfDwarf5OrRefusesIt)
{
    struct Case {
        uint32_t form;
        std::vector<uint8_t> bytes;
        // Matters to FORM_addr, whose value is as long as this says: 8 moves the cursor by eight
        // bytes, while 3 is refused.
        uint8_t addressSize;
        bool whole;
        int32_t end;
    };
    const Case cases[] = {
        {dw::FORM_addr, {1, 2, 3, 4, 5, 6, 7, 8}, 8, true, 8},
        {dw::FORM_addr, {1, 2, 3, 4}, 3, false, 0},  // no such address size
        {dw::FORM_strx1, {7, 9}, 4, true, 1},
        {dw::FORM_addrx3, {1, 2, 3, 4}, 4, true, 3},
        {dw::FORM_line_strp, {1, 2, 3, 4}, 4, true, 4},
        {dw::FORM_ref_sig8, std::vector<uint8_t>(8, 1), 4, true, 8},
        {dw::FORM_data16, std::vector<uint8_t>(16, 1), 4, true, 16},
        {dw::FORM_data16, std::vector<uint8_t>(15, 1), 4, false, 0},
        {dw::FORM_implicit_const, {1}, 4, true, 0},  // its value is in the declaration
        {dw::FORM_flag_present, {1}, 4, true, 0},
        {dw::FORM_rnglistx, {0x81, 0x01, 5}, 4, true, 2},
        {dw::FORM_sdata, {0x80}, 4, false, 1},  // cut off
        {dw::FORM_string, {'a', 0, 'b'}, 4, true, 2},
        {dw::FORM_string, {'a'}, 4, false, 0},
        {dw::FORM_exprloc, {2, 0x50, 0x93, 7}, 4, true, 3},
        {dw::FORM_exprloc, {5, 0x50}, 4, false, 1},
        {dw::FORM_block2, {1, 0, 9}, 4, true, 3},
        {dw::FORM_GNU_ref_alt, {1, 2, 3, 4}, 4, true, 4},
        {0x7f, {1, 2, 3, 4}, 4, false, 0},
        {dw::FORM_indirect, {dw::FORM_data1, 1}, 4, false, 0},  // resolved by the caller
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = c.bytes;
        ByteCursor cursor(bytes.data(), int32_t(bytes.size()), false);
        EXPECT_EQ(skipKeptFormValue(cursor, c.form, c.addressSize), c.whole) << "form 0x" << std::hex << c.form;
        // After a refusal the position is not compared, so the end given in a row with whole false
        // is not checked.
        if (c.whole) {
            EXPECT_EQ(cursor.position(), c.end) << "form 0x" << std::hex << c.form;
        }
    }
}

TEST(KeptFormsTest, IndirectFormsAreFollowedToTheValuesForm)
{
    // The form passed in is already indirect, so the first byte is read as a form; it is indirect
    // again, and the second byte gives strx2. The cursor stops at 2, in front of the value bytes 1
    // and 2.
    std::vector<uint8_t> bytes = {dw::FORM_indirect, dw::FORM_strx2, 1, 2};
    ByteCursor cursor(bytes.data(), int32_t(bytes.size()), false);
    EXPECT_EQ(resolveIndirectForm(cursor, dw::FORM_indirect), std::optional<uint32_t>(dw::FORM_strx2));
    EXPECT_EQ(cursor.position(), 2);
    // The one byte asks for another form, and none follows.
    std::vector<uint8_t> cut = {dw::FORM_indirect};
    ByteCursor short_(cut.data(), int32_t(cut.size()), false);
    EXPECT_EQ(resolveIndirectForm(short_, dw::FORM_indirect), std::nullopt);
    // A form that is not indirect comes back as it is and needs no byte from the cursor.
    EXPECT_EQ(resolveIndirectForm(short_, dw::FORM_data4), std::optional<uint32_t>(dw::FORM_data4));
}

}  // namespace
}  // namespace dwc
