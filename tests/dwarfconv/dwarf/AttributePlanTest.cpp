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
    for (size_t n = 0; n <= full.size(); ++n) cuts.emplace_back(full.begin(), full.begin() + n);
    return cuts;
}

TEST(AttributePlanTest, VisitsWhatTheWalkVisitsAndStopsWhereItStops)
{
    AbbrevEntry entry;
    entry.tag = dw::TAG_member;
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
            if (spec.form == dw::FORM_indirect || looksAt(entry.tag, spec)) expected.push_back(v);
            return true;
        });
        ByteCursor planned(bytes.data(), int32_t(bytes.size()), false);
        std::vector<AttributeValue> seen;
        walkPlan(planned, entry, plan, [&](const AttributeValue& v) {
            seen.push_back(v);
            return true;
        });
        // Passing over the whole DIE visits the same values and ends where
        // the walk ends.
        ByteCursor passed(bytes.data(), int32_t(bytes.size()), false);
        std::vector<AttributeValue> passedOver;
        passPlan(passed, entry, plan, [&](const AttributeValue& v) { passedOver.push_back(v); });
        EXPECT_EQ(passed.position(), walked.position()) << bytes.size() << " bytes";
        for (const std::vector<AttributeValue>* visited : {&seen, &passedOver}) {
            ASSERT_EQ(visited->size(), expected.size()) << bytes.size() << " bytes";
            for (size_t k = 0; k < expected.size(); ++k) {
                EXPECT_EQ((*visited)[k].offset, expected[k].offset);
                EXPECT_EQ((*visited)[k].size, expected[k].size);
                EXPECT_EQ((*visited)[k].form, expected[k].form);  // the indirect form resolved
                EXPECT_EQ((*visited)[k].index, expected[k].index);
            }
        }
    }
}

TEST(AttributePlanTest, PassesOverADieToWhereTheWalkEnds)
{
    AbbrevEntry entry;
    entry.specs = {{dw::AT_name, dw::FORM_string},      {dw::AT_external, dw::FORM_data1},
                   {dw::AT_producer, dw::FORM_data2},    {dw::AT_type, dw::FORM_data4},
                   {dw::AT_location, dw::FORM_block1},   {dw::AT_byte_size, dw::FORM_data1},
                   {dw::AT_specification, dw::FORM_string}, {dw::AT_ranges, dw::FORM_data2}};
    const AttributePlan plan = makeAttributePlan(entry, [](uint32_t, const AttrSpec&) { return false; });
    ASSERT_FALSE(plan.looks());
    // The string, one run of three values, the block, a run of one, the
    // string, a run of one.
    ASSERT_EQ(plan.steps.size(), 6u);
    const std::vector<uint8_t> full = {'n', 0, 1, 2, 0, 3, 0, 0, 0, 2, 7, 7, 4, 'x', 'y', 0, 5, 0};
    for (std::vector<uint8_t> bytes : cutsOf(full)) {
        ByteCursor walked(bytes.data(), int32_t(bytes.size()), false);
        walkAttributes(walked, entry, [](const AttributeValue&) { return true; });
        ByteCursor skipped(bytes.data(), int32_t(bytes.size()), false);
        passPlan(skipped, entry, plan, [](const AttributeValue&) {});
        EXPECT_EQ(skipped.position(), walked.position()) << bytes.size() << " bytes";
    }
}

}  // namespace
}  // namespace dwc
