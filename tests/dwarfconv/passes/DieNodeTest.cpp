#include "passes/DieNode.h"

#include <gtest/gtest.h>

#include <vector>

#include "dwarf/DwarfCodes.h"
#include "dwarf/KeptForms.h"

namespace dwc {
namespace {

using Bytes = std::vector<uint8_t>;

// A declaration of more values than a look passes one by one, as a table
// holds it (with its index) and as a copy (without): values without bytes
// (DW_FORM_flag_present, DW_FORM_implicit_const, a form unknown here) in
// runs between values with bytes, an indirect form, and a name declared
// twice.
struct ManyValues {
    AbbrevTable table;
    const AbbrevEntry* indexed = nullptr;
    AbbrevEntry copy;
    Bytes die;

    ManyValues()
    {
        Bytes declaration = {1, 0x34, 0};
        const auto value = [&](uint32_t name, uint32_t form) {
            declaration.insert(declaration.end(), {uint8_t(0x80 | (name & 0x7f)), uint8_t(name >> 7), uint8_t(form)});
            if (form == dw::FORM_implicit_const) declaration.push_back(0x7f);
        };
        die = {1};
        for (uint32_t k = 0; k < 8; ++k) value(0x2200 + k, dw::FORM_flag_present);
        value(dw::AT_name, dw::FORM_string);
        die.insert(die.end(), {'a', 'b', 0});
        for (uint32_t k = 8; k < 14; ++k) value(0x2200 + k, k % 2 ? dw::FORM_implicit_const : 0x02);
        value(0x2300, dw::FORM_data1);
        die.push_back(7);
        value(0x2301, dw::FORM_indirect);
        die.insert(die.end(), {dw::FORM_data2, 1, 2});
        value(0x2302, dw::FORM_indirect);
        die.push_back(dw::FORM_flag_present);
        for (uint32_t k = 14; k < 20; ++k) value(0x2200 + k, dw::FORM_flag_present);
        value(dw::AT_location, dw::FORM_block1);
        die.insert(die.end(), {2, 9, 9});
        value(dw::AT_name, dw::FORM_data4);  // the second of that name
        die.insert(die.end(), {1, 2, 3, 4});
        value(0x2210, dw::FORM_flag_present);
        declaration.insert(declaration.end(), {0, 0, 0});
        ByteCursor cursor(declaration.data(), int32_t(declaration.size()), false);
        table.parse(cursor);
        indexed = table.find(1);
        copy = *indexed;
    }
};

// Each value of every name, and the walks over the DIE, are what a look at
// every value gives, however early the DIE's bytes end.
TEST(DieNodeTest, ADeclarationOfManyValuesIsLookedUpAsAWalkOverEveryValue)
{
    ManyValues many;
    ASSERT_GT(many.indexed->specs.size(), AbbrevEntry::INDEXED);
    ASSERT_NE(many.indexed->lookup.get(), nullptr);
    ASSERT_EQ(many.copy.lookup.get(), nullptr) << "a copy takes no index";
    std::vector<uint32_t> names = {dw::AT_name, dw::AT_location, dw::AT_type, 0x2200, 0x2207, 0x2208, 0x2213,
                                   0x2210, 0x2300, 0x2301, 0x2302};
    for (size_t length = 1; length <= many.die.size(); ++length) {
        const std::span<const uint8_t> bytes(many.die.data(), length);
        DieNode indexed, plain;
        indexed.abbrev = many.indexed;
        plain.abbrev = &many.copy;
        indexed.viewInput(bytes);
        plain.viewInput(bytes);
        for (const uint32_t name : names) {
            const std::optional<AttributeValue> got = indexed.findAttribute(name, false);
            const std::optional<AttributeValue> wanted = plain.findAttribute(name, false);
            ASSERT_EQ(got.has_value(), wanted.has_value()) << length << " " << name;
            if (!got) continue;
            EXPECT_EQ(got->offset, wanted->offset) << length << " " << name;
            EXPECT_EQ(got->size, wanted->size) << length << " " << name;
            EXPECT_EQ(got->form, wanted->form) << length << " " << name;
            EXPECT_EQ(got->index, wanted->index) << length << " " << name;
        }
        EXPECT_EQ(many.indexed->has(0x2213), true);
        EXPECT_EQ(many.indexed->has(dw::AT_type), false);
        // Over the values with bytes: where a walk over all of them ends,
        // and the values it sees that have bytes.
        std::vector<uint8_t> buffer(bytes.begin(), bytes.end());
        ByteCursor all(buffer.data(), int32_t(length), false), some(buffer.data(), int32_t(length), false);
        all.skip(1);
        some.skip(1);
        std::vector<size_t> seenAll, seenSome;
        walkAttributes(all, many.copy, [&](const AttributeValue& v) {
            if (v.size > 0 || many.copy.specs[v.index].form == dw::FORM_indirect) seenAll.push_back(v.index);
            return true;
        });
        walkValuesWithBytes(some, *many.indexed, [&](const AttributeValue& v) {
            seenSome.push_back(v.index);
            return true;
        });
        EXPECT_EQ(some.position(), all.position()) << length;
        EXPECT_EQ(seenSome, seenAll) << length;
        // A kept unit's walk ends where one over every value does, and
        // fails at the same form.
        ByteCursor keptAll(buffer.data(), int32_t(length), false), keptSome(buffer.data(), int32_t(length), false);
        keptAll.skip(1);
        keptSome.skip(1);
        uint32_t failedAll = 0, failedSome = 0;
        const auto none = [](uint32_t, uint32_t, int32_t) {};
        EXPECT_EQ(skipKeptDieValues(keptSome, *many.indexed, 4, failedSome, none),
                  skipKeptDieValues(keptAll, many.copy, 4, failedAll, none))
            << length;
        EXPECT_EQ(keptSome.position(), keptAll.position()) << length;
        EXPECT_EQ(failedSome, failedAll) << length;
    }
}

}  // namespace
}  // namespace dwc
