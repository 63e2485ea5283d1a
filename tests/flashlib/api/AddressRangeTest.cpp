/*
 * Checks the arithmetic of AddressRange on lists of spans whose two ends are both inclusive. Make
 * builds a range from start and end pairs and Of turns a range back into pairs, so the
 * expectations compare plain lists, order included. Many cases sit at 0 or 0xFFFFFFFF, where a
 * careless start - 1 or end + 1 would wrap round in 32 bits.
 */
#include <gtest/gtest.h>

#include "api/core/AddressRange.h"

namespace {

using Spans = std::vector<std::pair<u32, u32>>;

AddressRange Make(const Spans& spans)
{
    AddressRange r;
    for (auto [s, e] : spans) r.AddTail(s, e);
    return r;
}

Spans Of(const AddressRange& r)
{
    Spans spans;
    for (const Address& a : r.GetList()) spans.emplace_back(a.start, a.end);
    return spans;
}

TEST(AddressRangeTest, SizesAndBounds)
{
    // The full span holds 2^32 bytes, one more than a u32 can carry, so the total has to be 64
    // bits wide.
    EXPECT_EQ(Make({{0, 0xFFFFFFFF}}).GetTotalSize(), 0x100000000ull);
    // Overlapping spans are counted twice until they are merged: 0x100 + 0x10 = 0x110.
    EXPECT_EQ(Make({{0, 0xFF}, {0x80, 0x8F}}).GetTotalSize(), 0x110u);
    AddressRange empty;
    EXPECT_EQ(empty.GetTotalSize(), 0u);
    // With no spans the start lies above the end, so the pair must not be used as a span.
    EXPECT_EQ(empty.GetStartAddress(), 0xFFFFFFFFu);
    EXPECT_EQ(empty.GetEndAddress(), 0u);
    AddressRange r = Make({{0x200, 0x2FF}, {0x100, 0x1FF}});
    EXPECT_EQ(r.GetStartAddress(), 0x100u);
    EXPECT_EQ(r.GetEndAddress(), 0x2FFu);
}

TEST(AddressRangeTest, Rebuild)
{
    // Rebuild sorts and joins spans that overlap or touch. 0x10..0x40 swallows 0x20..0x30 and then
    // takes in 0x41..0x50, while 0x0FF and 0x101 stay apart because 0x100 is in neither.
    struct Case {
        Spans in;
        Spans out;
    } cases[] = {
        {{{0x100, 0x1FF}, {0x000, 0x0FF}}, {{0x000, 0x1FF}}},
        {{{0x000, 0x0FF}, {0x101, 0x1FF}}, {{0x000, 0x0FF}, {0x101, 0x1FF}}},
        {{{0, 0xFFFFFFFF}, {5, 6}}, {{0, 0xFFFFFFFF}}},
        {{{0x10, 0x40}, {0x20, 0x30}, {0x41, 0x50}}, {{0x10, 0x50}}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        AddressRange r = Make(c.in);
        r.Rebuild();
        EXPECT_EQ(Of(r), c.out);
    }
}

TEST(AddressRangeTest, RemoveAddress)
{
    // The result tells whether any byte was taken out. Removing 0x18..0x37 trims the first span,
    // drops the second and trims the third.
    struct Case {
        Spans in;
        u32 a, b;
        bool changed;
        Spans out;
    } cases[] = {
        {{{0x00, 0xFF}}, 0x10, 0x1F, true, {{0x00, 0x0F}, {0x20, 0xFF}}},
        {{{0x40, 0x4F}}, 0x10, 0x1F, false, {{0x40, 0x4F}}},
        {{{0x00, 0xFF}, {0x200, 0x2FF}}, 0, 0xFFFFFFFF, true, {}},
        {{{0x10, 0x2F}}, 0x00, 0x1F, true, {{0x20, 0x2F}}},
        {{{0x10, 0x2F}}, 0x20, 0x3F, true, {{0x10, 0x1F}}},
        {{{0x10, 0x1F}, {0x20, 0x2F}, {0x30, 0x3F}}, 0x18, 0x37, true, {{0x10, 0x17}, {0x38, 0x3F}}},
        {{{0, 0xFFFFFFFF}}, 0, 0, true, {{1, 0xFFFFFFFF}}},
        {{{0, 0xFFFFFFFF}}, 0xFFFFFFFF, 0xFFFFFFFF, true, {{0, 0xFFFFFFFE}}},
    };
    for (const Case& c : cases) {
        AddressRange r = Make(c.in);
        EXPECT_EQ(r.RemoveAddress(c.a, c.b), c.changed);
        EXPECT_EQ(Of(r), c.out);
    }
}

TEST(AddressRangeTest, InvertAndIntersect)
{
    EXPECT_EQ(Of(Make({{0x1000, 0x1FFF}}).Invert()), (Spans{{0, 0xFFF}, {0x2000, 0xFFFFFFFF}}));
    EXPECT_EQ(Of(Make({{0, 0xFFFFFFFF}}).Invert()), Spans{});
    EXPECT_EQ(Of(AddressRange().Invert()), (Spans{{0, 0xFFFFFFFF}}));
    // Touching spans must leave no empty or reversed gap between them.
    EXPECT_EQ(Of(Make({{0, 0xFF}, {0x100, 0x1FF}}).Invert()), (Spans{{0x200, 0xFFFFFFFF}}));
    EXPECT_EQ(Of(Make({{0x00, 0xFF}}).Intersect(Make({{0x10, 0x1F}, {0x80, 0x8F}}))),
              (Spans{{0x10, 0x1F}, {0x80, 0x8F}}));
    // The result keeps this range's order and is not merged.
    EXPECT_EQ(Of(Make({{0x200, 0x2FF}, {0x00, 0xFF}}).Intersect(Make({{0x80, 0x27F}}))),
              (Spans{{0x200, 0x27F}, {0x80, 0xFF}}));
}

TEST(AddressRangeTest, Split)
{
    Address span{0x100, 0x1FF};
    // The split address becomes the first one of the upper part; an address at the span's start or
    // behind its end leaves the span whole.
    EXPECT_EQ(Of(AddressRange::Split(span, 0x180)), (Spans{{0x100, 0x17F}, {0x180, 0x1FF}}));
    EXPECT_EQ(Of(AddressRange::Split(span, 0x100)), (Spans{{0x100, 0x1FF}}));
    EXPECT_EQ(Of(AddressRange::Split(span, 0x200)), (Spans{{0x100, 0x1FF}}));
    AddressRange lower, upper;
    AddressRange::SplitAddTail(span, 0x100, lower, upper);
    EXPECT_TRUE(lower.IsEmpty());
    EXPECT_EQ(Of(upper), (Spans{{0x100, 0x1FF}}));
}

TEST(AddressRangeTest, SortBothWays)
{
    AddressRange r = Make({{0x200, 0x2FF}, {0x000, 0x0FF}, {0x100, 0x1FF}});
    r.Sort(true);
    EXPECT_EQ(Of(r), (Spans{{0x000, 0x0FF}, {0x100, 0x1FF}, {0x200, 0x2FF}}));
    r.Sort(false);
    EXPECT_EQ(Of(r), (Spans{{0x200, 0x2FF}, {0x100, 0x1FF}, {0x000, 0x0FF}}));
}

}  // namespace
