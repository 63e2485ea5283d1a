#include "sections/StringTableSection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "fakes/FailingAllocations.h"

namespace dwc {
namespace {

struct Table {
    std::string text;
    SectionHeader header;
    Table(std::string t) : text(std::move(t))
    {
        header.type = elf::SHT_STRTAB;
        header.size = uint32_t(text.size());
    }
    ImageBytes image() { return {reinterpret_cast<uint8_t*>(text.data()), uint32_t(text.size()), false}; }
};

TEST(StringTableSectionTest, ConvertAppendsTheGnuNames)
{
    for (bool ranges : {false, true}) {
        Table t(std::string("\0P\0D\0C\0B\0.shstrtab\0", 19));
        StringTableSection names(t.header, t.image(), 1);
        names.setRangesNameWanted(ranges);
        ASSERT_TRUE(names.convert());
        EXPECT_EQ(names.output().length(), 19 + 25 + (ranges ? 14 : 0));
        EXPECT_EQ(names.rangesNameOffset().has_value(), ranges);
        const char* out = reinterpret_cast<const char*>(names.output().data());
        const char* expected[] = {".text", ".data", ".rodata", ".bss"};
        for (uint32_t i = 0; i < 4; ++i) EXPECT_STREQ(out + names.remapSectionName(1 + 2 * i), expected[i]);
        if (ranges) {
            EXPECT_STREQ(out + *names.rangesNameOffset(), ".debug_ranges");
        }
        EXPECT_EQ(names.remapSectionName(9), 9u);  // ".shstrtab"
    }
}

TEST(StringTableSectionTest, OnlyTheExactShortNamesAreRenamedAndOnlyAfterConvert)
{
    Table t(std::string("\0PX\0P\0", 6));
    StringTableSection names(t.header, t.image(), 1);
    EXPECT_EQ(names.remapSectionName(4), 4u);
    ASSERT_TRUE(names.convert());
    EXPECT_EQ(names.remapSectionName(1), 1u);
    EXPECT_EQ(names.remapSectionName(2), 2u);  // "X"
    EXPECT_NE(names.remapSectionName(4), 4u);
}

TEST(StringTableSectionTest, NamesStayInsideTheTable)
{
    Table t(std::string("\0abc\0\0de", 8));  // no final zero
    StringTableSection names(t.header, t.image(), 1);
    struct Case {
        uint32_t offset;
        const char* name;
    };
    // Inside a name its end; on a zero nothing; the last name ends with the
    // table, and nothing lies past it.
    const Case cases[] = {{1, "abc"}, {2, "bc"}, {3, "c"}, {4, ""}, {5, ""}, {6, "de"},
                          {7, "e"},   {8, ""},   {1, "abc"}, {0xFFFFFFFF, ""}};
    for (const Case& c : cases) EXPECT_EQ(names.nameAt(c.offset), c.name) << c.offset;
}

TEST(StringTableSectionTest, LongNamesAreWholeWhereverTheyAreEntered)
{
    const std::string a(100, 'a'), b(70, 'b');
    Table t(std::string(1, '\0') + a + '\0' + "x" + '\0' + b);  // the last has no final zero
    StringTableSection names(t.header, t.image(), 1);
    struct Case {
        uint32_t offset;
        std::string name;
    };
    const Case cases[] = {{1, a},         {30, a.substr(29)}, {90, a.substr(89)}, {102, "x"},
                          {104, b},       {110, b.substr(6)}, {101, ""},          {173, "b"},
                          {1, a},         {174, ""}};
    for (const Case& c : cases) EXPECT_EQ(names.nameAt(c.offset), c.name) << c.offset;
}

TEST(StringTableSectionTest, LongNamesEnteredInAnyOrderAreWhole)
{
    // A name behind one measured, then one entered behind where it starts
    // and then at its start, then a name that runs into one measured.
    const std::string a(100, 'a'), b(70, 'b'), c(80, 'c');
    Table t(std::string(1, '\0') + a + '\0' + b + c + '\0');
    StringTableSection names(t.header, t.image(), 1);
    struct Case {
        uint32_t offset;
        std::string name;
    };
    const Case cases[] = {{172, c},          {30, a.substr(29)},     {1, a},
                          {102, b + c},      {140, b.substr(38) + c}, {250, c.substr(78)},
                          {20, a.substr(19)}, {172, c}};
    for (const Case& c : cases) EXPECT_EQ(names.nameAt(c.offset), c.name) << c.offset;
}

TEST(StringTableSectionTest, ATableRewrittenInPlaceGivesTheNamesItHoldsNow)
{
    // Long names, each measured at every offset, then bytes rewritten and
    // told, one after the other: a zero inside a name, over its end, at its
    // first byte, on both sides of a zero, over the table's end, a rewrite
    // that changes nothing, and one of every byte.
    const std::string a(100, 'a'), b(200, 'b');
    struct Rewrite {
        const char* title;
        uint32_t at;
        std::string bytes;
    } rewrites[] = {
        {"a zero in the first name", 40, std::string(1, '\0')},
        {"the zero put back", 40, "a"},
        {"the zero that ends it", 101, "y"},
        {"zeros in both at once", 98, std::string("c\0cc\0", 5)},
        {"its first byte", 1, std::string(1, '\0')},
        {"over the table's end", 302, "zzzz"},
        {"the same bytes", 60, "a"},
        {"every byte", 0, std::string(304, 'e')},
    };
    Table t(std::string(1, '\0') + a + '\0' + b + '\0' + "z" + std::string(8, 'q'));
    t.header.size = 304;  // the last 8 bytes are another section's
    StringTableSection names(t.header, t.image(), 1);
    auto expectWhole = [&](const char* title) {
        const std::string_view now(t.text.data(), t.header.size);
        for (uint32_t at = 0; at < t.header.size; ++at) {
            const size_t end = std::min(now.find('\0', at), now.size());
            ASSERT_EQ(names.nameAt(at), now.substr(at, end - at)) << title << " at " << at;
        }
    };
    expectWhole("as read");
    for (const Rewrite& r : rewrites) {
        uint8_t* at = reinterpret_cast<uint8_t*>(t.text.data()) + r.at;
        std::copy(r.bytes.begin(), r.bytes.end(), at);
        names.rewritten(at, r.bytes.size());
        expectWhole(r.title);
    }
}

TEST(StringTableSectionTest, LookUpsBetweenRewritesGiveWhatAScanOfTheBytesGives)
{
    // Tables of few zeros, so that most names are long; rewrites of a few
    // bytes or of long stretches, of zeros and others, each told, between
    // look-ups at any offset.
    std::mt19937 random(107);
    for (int round = 0; round < 20; ++round) {
        std::string text(3000, 'a');
        for (int k = 0; k < 20; ++k) text[random() % text.size()] = '\0';
        Table t(text);
        StringTableSection names(t.header, t.image(), 1);
        for (int step = 0; step < 3000; ++step) {
            if (random() % 4 == 0) {
                const size_t at = random() % t.text.size();
                const size_t count = std::min<size_t>(random() % 8 == 0 ? random() % 500 : 1 + random() % 4,
                                                      t.text.size() - at);
                for (size_t i = 0; i < count; ++i) t.text[at + i] = random() % 3 == 0 ? '\0' : 'b';
                names.rewritten(reinterpret_cast<const uint8_t*>(t.text.data()) + at, count);
                continue;
            }
            const auto at = uint32_t(random() % t.text.size());
            ASSERT_EQ(names.nameAt(at), std::string_view(t.text.data() + at)) << round << " " << step;
        }
    }
}

TEST(StringTableSectionTest, WhatIsKeptOfLongNamesIsSmallerThanTheTable)
{
    // Many zeros and one long name; and names just too long to be found near
    // where they start. Each is entered at every offset.
    std::string zeros(std::string(1 << 20, '\0'));
    zeros.replace(1 << 19, 100, std::string(100, 'n'));
    std::string many;
    for (int i = 0; i < 2000; ++i) many += std::string(64, 'm') + '\0';
    for (std::string* text : {&zeros, &many}) {
        Table t(*text);
        const size_t before = ::test::allocatedBytes();
        {
            StringTableSection names(t.header, t.image(), 1);
            for (uint32_t at = 0; at < t.header.size; ++at)
                ASSERT_EQ(names.nameAt(at).size(), std::strlen(t.text.data() + at)) << at;
        }
        EXPECT_LT(::test::allocatedBytes() - before, t.header.size) << t.header.size;
    }
}

}  // namespace
}  // namespace dwc
