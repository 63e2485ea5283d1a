#include "dwarf/Abbrev.h"

#include <gtest/gtest.h>

#include "dwarf/DwarfCodes.h"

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

    // A pointer clone that ends up as declaration 2 takes its code.
    AbbrevEntry pointer = table.cloneEntry(*table.find(2), dw::TAG_pointer_type);
    EXPECT_EQ(table.intern(pointer)->code, 2u);
    EXPECT_EQ(table.cloneEntry(variable, dw::TAG_member).tag, dw::TAG_member);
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

}  // namespace
}  // namespace dwc
