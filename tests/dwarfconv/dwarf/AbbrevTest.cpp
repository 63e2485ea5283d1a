#include "dwarf/Abbrev.h"

#include <gtest/gtest.h>

#include "dwarf/DwarfCodes.h"
#include "dwarfconv/support/Growth.h"
#include "dwarfconv/support/ScaleImages.h"

namespace dwc {
namespace {

using Bytes = std::vector<uint8_t>;

// Two declarations: 1 variable (name string, location block1), 2 pointer
// (byte_size data1, type ref4), then the table's 0.
const Bytes TABLE = {1, 0x34, 0, 0x03, 0x08, 0x02, 0x0a, 0, 0, 2, 0x0f, 0, 0x0b, 0x0b, 0x49, 0x13, 0, 0, 0};

TEST(AbbrevTest, AnUnchangedTableIsWrittenBackByteForByte)
{
    Bytes bytes = TABLE;
    bytes.push_back(0xee);  // what follows the table is not read
    ByteCursor cursor(bytes.data(), int32_t(bytes.size()), false);
    AbbrevTable table;
    EXPECT_EQ(table.parse(cursor), 2);
    EXPECT_EQ(table.inputLength(), TABLE.size());
    Bytes out;
    table.write(out);
    EXPECT_EQ(out, TABLE);
    EXPECT_EQ(table.newOffset(), 0);
}

TEST(AbbrevTest, ClonesShareOneNewCodeAndReuseAnEqualDeclaration)
{
    Bytes bytes = TABLE;
    ByteCursor cursor(bytes.data(), int32_t(bytes.size()), false);
    AbbrevTable table;
    table.parse(cursor);
    const AbbrevEntry& variable = *table.find(1);

    AbbrevEntry first = table.cloneEntry(variable);
    first.specs.push_back({dw::AT_MIPS_linkage_name, dw::FORM_string});
    const AbbrevEntry* a = table.intern(first);
    AbbrevEntry second = table.cloneEntry(variable);
    second.specs.push_back({dw::AT_MIPS_linkage_name, dw::FORM_string});
    EXPECT_EQ(table.intern(second), a);
    EXPECT_EQ(a->code, 3u);
    EXPECT_EQ(table.size(), 3u);
    // A rewrite's change of the declaration gives that entry, each time.
    AbbrevTable::Change named;
    named.added = AttrSpec{dw::AT_MIPS_linkage_name, dw::FORM_string};
    for (int again = 0; again < 2; ++again) EXPECT_EQ(table.changed(variable, named), a) << again;
    EXPECT_EQ(table.size(), 3u);

    // A pointer clone that ends up as declaration 2 takes its code.
    AbbrevEntry pointer = table.cloneEntry(*table.find(2), dw::TAG_pointer_type);
    EXPECT_EQ(table.intern(pointer)->code, 2u);
    EXPECT_EQ(table.cloneEntry(variable, dw::TAG_member).tag, dw::TAG_member);
}

TEST(AbbrevTest, InterningFindsTheFirstDeclarationOfExactlyTheShape)
{
    // 1 variable (name, location), 2 pointer (byte_size data1, type), 3 the
    // same as 1, 4 variable with children, 5 variable (decl_file implicit
    // constant -2).
    Bytes bytes = {1, 0x34, 0, 0x03, 0x08, 0x02, 0x0a, 0, 0,  //
                   2, 0x0f, 0, 0x0b, 0x0b, 0x49, 0x13, 0, 0,  //
                   3, 0x34, 0, 0x03, 0x08, 0x02, 0x0a, 0, 0,  //
                   4, 0x34, 1, 0x03, 0x08, 0x02, 0x0a, 0, 0,  //
                   5, 0x34, 0, 0x3a, 0x21, 0x7e, 0, 0,        //
                   0};
    ByteCursor cursor(bytes.data(), int32_t(bytes.size()), false);
    AbbrevTable table;
    ASSERT_EQ(table.parse(cursor), 5);
    const AttrSpec name{dw::AT_name, dw::FORM_string}, location{dw::AT_location, dw::FORM_block1};
    struct Case {
        const char* what;
        uint32_t tag;
        uint8_t children;
        std::vector<AttrSpec> specs;
        uint32_t code;  // of the entry interning gives
    };
    const Case cases[] = {
        {"the shape of 1 and 3", dw::TAG_variable, 0, {name, location}, 1},
        {"another order", dw::TAG_variable, 0, {location, name}, 6},
        {"that order again", dw::TAG_variable, 0, {location, name}, 6},
        {"any children flag but 0", dw::TAG_variable, 2, {name, location}, 4},
        {"another tag", dw::TAG_member, 0, {name, location}, 7},
        {"another form", dw::TAG_pointer_type, 0, {{0x0b, 0x05}, {0x49, 0x13}}, 8},
        {"the pointer", dw::TAG_pointer_type, 0, {{0x0b, 0x0b}, {0x49, 0x13}}, 2},
        {"another constant", dw::TAG_variable, 0, {{0x3a, 0x21, -3}}, 9},
        {"the constant", dw::TAG_variable, 0, {{0x3a, 0x21, -2}}, 5},
        {"the member again", dw::TAG_member, 0, {name, location}, 7},
    };
    for (const Case& c : cases) {
        AbbrevEntry candidate = table.cloneEntry(*table.find(1), c.tag);
        candidate.children = c.children;
        candidate.specs = c.specs;
        EXPECT_EQ(table.intern(candidate)->code, c.code) << c.what;
    }
    EXPECT_EQ(table.size(), 9u);
}

TEST(AbbrevTest, AfterTheLargestCodeClonesTakeTheLowestFreeCode)
{
    // Declarations 1, 3 and 0xFFFFFFFF (ULEB128 ff ff ff ff 0f): the clones
    // get 2, then 4; never 0, never a code in use.
    const Bytes bytes = {1, 0x34, 0, 0x03, 0x08, 0, 0,  //
                         3, 0x24, 0, 0, 0,              //
                         0xff, 0xff, 0xff, 0xff, 0x0f, 0x0f, 0, 0x0b, 0x0b, 0, 0, 0};
    Bytes copy = bytes;
    ByteCursor cursor(copy.data(), int32_t(copy.size()), false);
    AbbrevTable table;
    ASSERT_EQ(table.parse(cursor), 3);
    const AbbrevEntry& variable = *table.find(1);
    const AttrSpec added[] = {{dw::AT_MIPS_linkage_name, dw::FORM_string}, {0x0b, 0x0b}};
    for (const uint32_t expected : {2u, 4u}) {
        AbbrevEntry clone = table.cloneEntry(variable);
        clone.specs.push_back(added[expected / 4]);
        EXPECT_EQ(clone.code, expected);
        EXPECT_EQ(table.intern(clone)->code, expected);
        EXPECT_EQ(table.find(expected)->specs.size(), 2u);
    }
    EXPECT_EQ(table.find(0xFFFFFFFF)->tag, dw::TAG_pointer_type);

    // Written out, the table reads back whole: no declaration of code 0
    // ends it early.
    Bytes out;
    table.write(out);
    ByteCursor again(out.data(), int32_t(out.size()), false);
    AbbrevTable reread;
    EXPECT_EQ(reread.parse(again), 5);
}

TEST(AbbrevTest, EveryCodeFindsItsFirstDeclarationWhateverTheOrder)
{
    // Code 100 first, then 1 to 60, then 100 again, 5000 and 60 again: the
    // later declarations of a code are never the ones found.
    std::vector<uint32_t> codes = {100};
    for (uint32_t code = 1; code <= 60; ++code) codes.push_back(code);
    codes.insert(codes.end(), {100, 5000, 60});
    Bytes bytes;
    for (size_t k = 0; k < codes.size(); ++k) {
        for (uint32_t value = codes[k];; value >>= 7) {
            bytes.push_back(uint8_t(value & 0x7f) | (value >= 0x80 ? 0x80 : 0));
            if (value < 0x80) break;
        }
        // Each declaration's tag tells which it is.
        bytes.insert(bytes.end(), {uint8_t(k + 1), 0, 0, 0});
    }
    bytes.push_back(0);
    ByteCursor cursor(bytes.data(), int32_t(bytes.size()), false);
    AbbrevTable table;
    ASSERT_EQ(table.parse(cursor), int(codes.size()));
    EXPECT_EQ(table.find(100)->tag, 1u);
    for (uint32_t code = 1; code <= 60; ++code) EXPECT_EQ(table.find(code)->tag, code + 1) << code;
    EXPECT_EQ(table.find(5000)->tag, 63u);
    for (uint32_t code : {0u, 61u, 99u, 101u, 4999u}) EXPECT_EQ(table.find(code), nullptr) << code;

    // A table of a few entries, which keeps no index, the same.
    const Bytes few = {100, 1, 0, 0, 0, 7, 2, 0, 0, 0, 100, 3, 0, 0, 0, 7, 4, 0, 0, 0, 0};
    ByteCursor fewCursor(const_cast<uint8_t*>(few.data()), int32_t(few.size()), false);
    AbbrevTable small;
    ASSERT_EQ(small.parse(fewCursor), 4);
    EXPECT_EQ(small.find(100)->tag, 1u);
    EXPECT_EQ(small.find(7)->tag, 2u);
    EXPECT_EQ(small.find(8), nullptr);
}

TEST(AbbrevTest, ImplicitConstantsAreKeptWithTheirDeclaration)
{
    // DWARF 5: 1 variable (decl_file implicit_const -2, name string), 2 the
    // same with 2^40, then a declaration behind them that must still be read.
    const Bytes table5 = {1, 0x34, 0, 0x3a, 0x21, 0x7e, 0x03, 0x08, 0, 0,
                          2, 0x34, 0, 0x3a, 0x21, 0x80, 0x80, 0x80, 0x80, 0x80, 0x20, 0x03, 0x08, 0, 0,
                          3, 0x24, 0, 0x03, 0x08, 0, 0,
                          0};
    Bytes bytes = table5;
    ByteCursor cursor(bytes.data(), int32_t(bytes.size()), false);
    AbbrevTable table;
    ASSERT_EQ(table.parse(cursor), 3);
    EXPECT_EQ(table.find(1)->specs[0].implicitConst, -2);
    EXPECT_EQ(table.find(2)->specs[0].implicitConst, int64_t(1) << 40);
    EXPECT_EQ(table.find(3)->tag, dw::TAG_base_type);
    Bytes out;
    table.write(out);
    EXPECT_EQ(out, table5);
    // Declarations that differ only in their constant are not one shape.
    EXPECT_FALSE(table.find(1)->sameShape(*table.find(2)));
}

TEST(AbbrevTest, CodesThatShareOneBucketOfAHashTableAreFoundInTimeThatGrowsWithTheTable)
{
    // Codes the input picks to fall into one bucket, as many as a table
    // of that size has buckets: each entry is still found by its code.
    constexpr uint32_t N = 10000;
    double seconds[2] = {};
    for (const int k : {0, 1}) {
        const uint32_t count = k ? 4 * N : N, step = test::scale::sharedBucketStep(count);
        Bytes bytes;
        for (uint32_t code = 1; code <= count; ++code) test::scale::declare(bytes, code * step, 0x34, false, {});
        bytes.push_back(0);
        seconds[k] = test::processorSeconds([&] {
            ByteCursor cursor(bytes.data(), int32_t(bytes.size()), false);
            AbbrevTable table;
            ASSERT_EQ(table.parse(cursor), int(count));
            for (uint32_t code = 1; code <= count; code += 97) {
                ASSERT_NE(table.find(code * step), nullptr) << code;
                EXPECT_EQ(table.find(code * step)->code, code * step);
            }
            EXPECT_EQ(table.find(step + 1), nullptr);
        });
    }
    EXPECT_LE(test::growth(seconds[0], seconds[1], test::SMALL_TIME_FLOOR), test::GROWTH);
}

TEST(AbbrevTest, ShapesSpacedByTheBucketCountAreInternedInTimeThatGrowsWithTheTable)
{
    // Declarations whose one DW_FORM_implicit_const differs only in its
    // high half, by multiples of the bucket count of a table of them all:
    // interning finds each shape, and a new one is appended, in time that
    // grows with the table.
    const auto seconds = [](uint32_t count) {
        Bytes bytes;
        test::scale::declare(bytes, 1, 0x11, false, {{0x13, 0x05}});
        test::scale::bucketSpacedShapes(bytes, 2, count);
        bytes.push_back(0);
        return test::processorSeconds([&] {
            ByteCursor cursor(bytes.data(), int32_t(bytes.size()), false);
            AbbrevTable table;
            ASSERT_EQ(table.parse(cursor), int(count + 1));
            AbbrevEntry added = table.cloneEntry(*table.find(1));
            added.specs.push_back({dw::AT_ranges, dw::FORM_data4});
            EXPECT_EQ(table.intern(added)->code, count + 2);
            for (uint32_t k = 0; k < count; k += 101)
                EXPECT_EQ(table.intern(table.cloneEntry(*table.find(k + 2)))->code, k + 2);
        });
    };
    EXPECT_TRUE(test::growsWithTheInput(seconds, 8000, test::SMALL_TIME_FLOOR));
}

}  // namespace
}  // namespace dwc
