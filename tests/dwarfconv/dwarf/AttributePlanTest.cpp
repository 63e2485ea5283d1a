/*
 * Compares two walks over one entry's attribute values: the plain walk, filtered by a predicate,
 * and a walk along a plan made from that predicate beforehand. Both must report the same values,
 * on the full bytes and on every shorter cut of them.
 */
#include "dwarf/AttributePlan.h"

#include <gtest/gtest.h>

#include <vector>

#include "dwarf/DwarfCodes.h"

namespace dwc {
namespace {

// Every cut of the bytes, so that a run of fixed-size values passed over in
// one move is also met when it does not fit.
std::vector<std::vector<uint8_t>> cutsOf(const std::vector<uint8_t>& full)
{
    std::vector<std::vector<uint8_t>> cuts;
    // The bound is inclusive: the first cut is empty and the last is the whole.
    for (size_t n = 0; n <= full.size(); ++n) cuts.emplace_back(full.begin(), full.begin() + n);
    return cuts;
}

TEST(AttributePlanTest, VisitsWhatTheWalkVisitsAndStopsWhereItStops)
{
    AbbrevEntry entry;
    entry.tag = dw::TAG_member;
    // The fixed-size values between those looked at form runs: three bytes (data1, data2) before
    // the type, five (data1, data4) before the location. A cut to 5 bytes ends inside the first
    // run.
    entry.specs = {{dw::AT_name, dw::FORM_string},   {dw::AT_external, dw::FORM_data1},
                   {dw::AT_producer, dw::FORM_data2}, {dw::AT_type, dw::FORM_ref4},
                   {dw::AT_byte_size, dw::FORM_data1}, {dw::AT_stmt_list, dw::FORM_data4},
                   {dw::AT_location, dw::FORM_block1}, {dw::AT_sibling, dw::FORM_indirect},
                   {dw::AT_data_member_location, dw::FORM_data1}};
    const auto looksAt = [](uint32_t, const AttrSpec& spec) {
        return spec.form == dw::FORM_ref4 || spec.name == dw::AT_location;
    };
    const AttributePlan plan = makeAttributePlan(entry, looksAt);
    const std::vector<uint8_t> full = {'a', 'b', 0, 1, 2, 0, 9, 0, 0, 0, 4, 5, 0, 0, 0, 2, 7, 7, dw::FORM_ref2, 3, 0, 8};
    for (std::vector<uint8_t> bytes : cutsOf(full)) {
        ByteCursor walked(bytes.data(), int32_t(bytes.size()), false);
        std::vector<AttributeValue> expected;
        walkAttributes(walked, entry, [&](const AttributeValue& v) {
            const AttrSpec& spec = entry.specs[v.index];
            // An indirect form is named only in the bytes themselves, so the plan can't judge it
            // beforehand and must visit it whatever the predicate says. Here it resolves to ref2,
            // which looksAt wouldn't pick.
            if (spec.form == dw::FORM_indirect || looksAt(entry.tag, spec)) expected.push_back(v);
            return true;
        });
        ByteCursor planned(bytes.data(), int32_t(bytes.size()), false);
        std::vector<AttributeValue> seen;
        walkPlan(planned, entry, plan, [&](const AttributeValue& v) {
            seen.push_back(v);
            return true;
        });
        // Equal counts show that both walks stopped at the same visited value, and make the
        // indexing below valid.
        ASSERT_EQ(seen.size(), expected.size()) << bytes.size() << " bytes";
        for (size_t k = 0; k < expected.size(); ++k) {
            EXPECT_EQ(seen[k].offset, expected[k].offset);
            EXPECT_EQ(seen[k].size, expected[k].size);
            EXPECT_EQ(seen[k].form, expected[k].form);  // the indirect form resolved
            EXPECT_EQ(seen[k].index, expected[k].index);
        }
    }
}

}  // namespace
}  // namespace dwc
