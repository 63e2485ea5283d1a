/*
 * Exercises HexBuffer as a sparse 32-bit address space: setting, filling, deleting, reading,
 * searching and comparing data, plus the secure loader password. An address either holds a byte or
 * is blank, and a blank one reads as 0xFF unless HEX_FLAG_DATA_REQUIRED turns it into an error.
 * Range queries take inclusive ends, while data calls take a start and a length. Many cases sit at
 * 0 or 0xFFFFFFFF, where 32-bit sums wrap.
 */
#include <gtest/gtest.h>

#include <vector>

#include "api/core/Result.h"
#include "image/HexBuffer.h"

namespace {

using Spans = std::vector<std::pair<u32, u32>>;

// Turns a range list into plain pairs of inclusive start and end, which can be compared with a
// literal list.
Spans Of(const AddressRange& r)
{
    Spans spans;
    for (const Address& a : r.GetList()) spans.emplace_back(a.start, a.end);
    return spans;
}

TEST(HexBufferMemoryTest, SetDataAtTheTopOfTheSpace)
{
    HexBuffer h;
    const u8 two[2] = {1, 2};
    EXPECT_EQ(h.SetData(0xFFFFFFFF, 1, two, 0), 0u);
    EXPECT_EQ(h.SetData(0xFFFFFFFF, 2, two, HEX_FLAG_OVERWRITE), qvlerr::ADDRESS_OUTSIDE_32BIT);
    EXPECT_EQ(GetResult(), qvlerr::ADDRESS_OUTSIDE_32BIT);
    // In 32 bits this sum wraps to 0xFFFFFFFD and would look valid. The source has just two bytes,
    // so the refusal must come before it is read.
    EXPECT_EQ(h.SetData(0xFFFFFFFE, 0xFFFFFFFF, two, 0), qvlerr::ADDRESS_OUTSIDE_32BIT);
    u8 out = 0;
    EXPECT_EQ(h.GetData(0xFFFFFFFF, 1, &out, HEX_FLAG_DATA_REQUIRED), 0u);
    EXPECT_EQ(out, 1);
    // out is a single byte; the call has to fail before copying anything.
    EXPECT_EQ(h.GetData(0xFFFFFFFF, 2, &out, 0), qvlerr::ADDRESS_OUTSIDE_32BIT);
}

TEST(HexBufferMemoryTest, OverwriteNeedsTheFlagAndReportsTheSpanStart)
{
    HexBuffer h;
    const u8 last = 0x77;
    // The byte in the way is the last of the four written below, so a copy that checked as it went
    // would already have stored three.
    ASSERT_EQ(h.SetData(0x1003, 1, &last, 0), 0u);
    const u8 four[4] = {1, 2, 3, 4};
    EXPECT_EQ(h.SetData(0x1000, 4, four, 0), qvlerr::DATA_EXISTS);
    // The message names the start of the refused span, not 0x1003 where the data is.
    EXPECT_EQ(GetResultInternalMessage(), "Address: 0x00001000");
    EXPECT_TRUE(h.IsBlank(0x1000, 0x1002));
    EXPECT_EQ(h.FillData(0x1000, 4, 0, 0), qvlerr::DATA_EXISTS);

    EXPECT_EQ(h.SetData(0x1000, 4, four, HEX_FLAG_OVERWRITE), 0u);
    u8 out[4] = {};
    ASSERT_EQ(h.GetData(0x1000, 4, out, 0), 0u);
    EXPECT_EQ(std::vector<u8>(out, out + 4), std::vector<u8>(four, four + 4));
}

TEST(HexBufferMemoryTest, NullSourceDeletesWithoutOverwriteCheck)
{
    HexBuffer h;
    ASSERT_EQ(h.FillData(0x2000, 0x100, 0x00, 0), 0u);
    // A null source removes the data, and does so without the overwrite flag although the
    // addresses are filled.
    EXPECT_EQ(h.SetData(0x2000, 0x100, nullptr, 0), 0u);
    EXPECT_TRUE(h.IsBlank(0, 0xFFFFFFFF));
    u8 out = 0;
    ASSERT_EQ(h.GetData(0x2080, 1, &out, 0), 0u);
    EXPECT_EQ(out, 0xFF);
}

TEST(HexBufferMemoryTest, DataRequiredRefusesAGapAndCopiesNothing)
{
    HexBuffer h;
    ASSERT_EQ(h.FillData(0x100, 8, 0x11, 0), 0u);
    ASSERT_EQ(h.SetData(0x104, 1, nullptr, 0), 0u);
    // 0x55 occurs nowhere in the image, so even a partial copy before the refusal would show.
    std::vector<u8> out(8, 0x55);
    EXPECT_EQ(h.GetData(0x100, 8, out.data(), HEX_FLAG_DATA_REQUIRED), qvlerr::NO_DATA_IN_RANGE);
    EXPECT_EQ(out, std::vector<u8>(8, 0x55));
    EXPECT_FALSE(h.IsFilled(0x100, 8));
    EXPECT_TRUE(h.IsFilled(0x105, 3));
    EXPECT_EQ(h.GetData(0x100, 8, out.data(), 0), 0u);
    EXPECT_EQ(out, (std::vector<u8>{0x11, 0x11, 0x11, 0x11, 0xFF, 0x11, 0x11, 0x11}));
}

TEST(HexBufferMemoryTest, FindCutsAtEnd)
{
    HexBuffer h;
    ASSERT_EQ(h.FillData(0x500, 0x100, 0, 0), 0u);
    u32 start = 0;
    u64 size = 0;
    ASSERT_TRUE(h.Find(0x400, 0x57F, start, size));
    EXPECT_EQ(start, 0x500u);
    // The end is inclusive: 0x500 to 0x57F is 0x80 bytes of the 0x100 stored.
    EXPECT_EQ(size, 0x80u);
    EXPECT_FALSE(h.Find(0x400, 0x4FF, start, size));
    EXPECT_FALSE(h.Find(0x600, 0xFFFFFFFF, start, size));
}

TEST(HexBufferMemoryTest, DataRanges)
{
    HexBuffer h;
    ASSERT_EQ(h.FillData(0x1001, 2, 0, 0), 0u);
    ASSERT_EQ(h.FillData(0x1005, 1, 0, 0), 0u);
    ASSERT_EQ(h.FillData(0xFFFFFF00, 0x100, 0, 0), 0u);
    EXPECT_EQ(Of(h.GetDataRange(0, 0xFFFFFFFF)), (Spans{{0x1001, 0x1002}, {0x1005, 0x1005}, {0xFFFFFF00, 0xFFFFFFFF}}));
    EXPECT_EQ(Of(h.GetDataRange(0x1002, 0xFFFFFF0F)), (Spans{{0x1002, 0x1002}, {0x1005, 0x1005}, {0xFFFFFF00, 0xFFFFFF0F}}));
    // With unit 4 the first run widens to 0x1000-0x1003 and the second to 0x1004-0x1007; they now
    // touch and become one range.
    EXPECT_EQ(Of(h.GetAlignedDataRange(0x1000, 0x10FF, 4)), (Spans{{0x1000, 0x1007}}));
    // Widening does not go below the requested start, so the range begins at 0x1002 and not at
    // 0x1000.
    EXPECT_EQ(Of(h.GetAlignedDataRange(0x1002, 0x10FF, 4)), (Spans{{0x1002, 0x1007}}));
    EXPECT_EQ(Of(h.GetAlignedDataRange(0xFFFFFF04, 0xFFFFFFFF, 0x100)), (Spans{{0xFFFFFF04, 0xFFFFFFFF}}));
    EXPECT_TRUE(h.GetDataRange(0x1006, 0xFFFFFEFF).IsEmpty());
}

// Images whose runs touch, nearly touch or overlap once widened, at both ends
// of the space, under units that are and are not powers of two.
TEST(HexBufferMemoryTest, TheAlignedBlockSearchGivesTheWholeListsFirstRange)
{
    struct Image {
        const char* what;
        Spans runs;
    } images[] = {
        {"empty", {}},
        {"runs of one and two bytes", {{0x1001, 0x1002}, {0x1005, 0x1005}}},
        {"runs a unit apart", {{0x100, 0x100}, {0x107, 0x107}, {0x10C, 0x10C}, {0x114, 0x115}}},
        {"both ends of the space", {{0, 0}, {0x7FFFFFFF, 0x80000000}, {0xFFFFFFF0, 0xFFFFFFFF}}},
        {"a byte in every third", {}},
    };
    // Adds sixteen single bytes, 0x2000 to 0x202D. With units of 3 or more they join; with unit 1
    // they stay apart.
    for (u32 a = 0x2000; a < 0x2030; a += 3) images[4].runs.emplace_back(a, a);
    const u32 units[] = {1, 3, 4, 6, 0x100, 0x1000, 0x80000000, 0xFFFFFFFF};

    for (const Image& image : images) {
        HexBuffer h;
        std::vector<u32> edges = {0, 0xFFFFFFFF};
        for (const auto& [first, last] : image.runs) {
            ASSERT_EQ(h.FillData(first, last - first + 1, 0x5A, 0), 0u);
            // For runs at the ends of the space, first - 1 and last + 1 wrap to 0xFFFFFFFF and 0,
            // which are valid addresses too.
            for (u32 e : {first - 1, first, first + 1, last - 1, last, last + 1}) edges.push_back(e);
        }
        for (u32 unit : units) {
            SCOPED_TRACE(testing::Message() << image.what << ", unit 0x" << std::hex << unit);
            // Every start and end near the data, against the whole list.
            for (u32 start : edges) {
                // Pairs with start above end are included; the search and the list must agree on
                // those as well.
                for (u32 end : edges) {
                    const AddressRange all = h.GetAlignedDataRange(start, end, unit);
                    Address block{0x55, 0x55};
                    ASSERT_EQ(h.FindAlignedDataBlock(start, end, unit, block), !all.IsEmpty())
                        << std::hex << start << ".." << end;
                    if (all.IsEmpty()) continue;
                    EXPECT_EQ(all.GetList().front().start, block.start) << std::hex << start << ".." << end;
                    EXPECT_EQ(all.GetList().front().end, block.end) << std::hex << start << ".." << end;
                }
            }
            // A walk from block to block yields the whole list over the space.
            Spans walked;
            Address block{};
            // from has 64 bits so that a block ending at 0xFFFFFFFF moves it to 0x100000000 and
            // ends the loop; in 32 bits it would wrap to 0 and start over.
            for (u64 from = 0; from <= 0xFFFFFFFF && h.FindAlignedDataBlock(static_cast<u32>(from), 0xFFFFFFFF, unit, block);
                 from = u64{block.end} + 1)
                walked.emplace_back(block.start, block.end);
            EXPECT_EQ(walked, Of(h.GetAlignedDataRange(0, 0xFFFFFFFF, unit)));
        }
    }
}

TEST(HexBufferMemoryTest, CompareTreatsMissingDataAsFF)
{
    HexBuffer empty;
    const std::vector<u8> ff(16, 0xFF);
    // A value other than 0 shows that a successful comparison sets at to 0.
    u32 at = 7;
    EXPECT_TRUE(empty.Compare(ff.data(), 0x100, 16, at));
    EXPECT_EQ(at, 0u);
    // Here blank and a stored 0xFF differ, so the first address is already a mismatch.
    EXPECT_FALSE(empty.CompareWithBlank(ff.data(), 0x100, 16, at));
    EXPECT_EQ(at, 0x100u);

    HexBuffer a;
    std::vector<u8> bytes(0x3000, 0x22);
    ASSERT_EQ(a.SetData(0x10000, 0x3000, bytes.data(), 0), 0u);
    EXPECT_TRUE(a.CompareWithBlank(bytes.data(), 0x10000, 0x3000, at));
    bytes[0x2345] = 0x23;
    EXPECT_FALSE(a.Compare(bytes.data(), 0x10000, 0x3000, at));
    // Offset 0x2345 from 0x10000: at is an absolute address, not an index.
    EXPECT_EQ(at, 0x12345u);
    // A length of 0 compares equal even though the buffers still differ.
    EXPECT_TRUE(a.Compare(bytes.data(), 0x10000, 0, at));
}

TEST(HexBufferMemoryTest, CompareImages)
{
    HexBuffer a;
    HexBuffer b;
    ASSERT_EQ(a.FillData(0x100, 0x10, 0x01, 0), 0u);
    ASSERT_EQ(b.FillData(0x100, 0x10, 0x01, 0), 0u);
    // An explicit 0xFF in one image equals a gap in the other only for the
    // plain comparison.
    ASSERT_EQ(a.FillData(0x110, 1, 0xFF, 0), 0u);
    u32 at = 0;
    EXPECT_TRUE(a.Compare(b, 0x100, 0x20, at));
    EXPECT_FALSE(a.CompareWithBlank(b, 0x100, 0x20, at));
    EXPECT_EQ(at, 0x110u);
    ASSERT_EQ(b.FillData(0x108, 1, 0x02, HEX_FLAG_OVERWRITE), 0u);
    EXPECT_FALSE(a.Compare(b, 0x100, 0x20, at));
    // 0x108 is reported; the stored 0xFF at 0x110 is no difference for the plain comparison.
    EXPECT_EQ(at, 0x108u);
}

TEST(HexBufferMemoryTest, SecureLoaderPassword)
{
    HexBuffer h;
    const u8 first[3] = {1, 2, 3};
    const u8 second[3] = {4, 5, 6};
    // With a size above 0 both parts are required, and a refused call stores neither.
    EXPECT_EQ(h.SetSecureLoaderPassword(3, first, nullptr), qvlerr::INVALID_ARGUMENT);
    EXPECT_EQ(h.GetSecureLoaderPasswordSize(), 0u);
    ASSERT_EQ(h.SetSecureLoaderPassword(3, first, second), 0u);
    EXPECT_EQ(h.GetSecureLoaderPasswordSize(), 3u);
    u8 a[4] = {};
    u8 b[4] = {};
    // The size must match the stored 3 exactly; a larger buffer is refused too.
    EXPECT_EQ(h.GetSecureLoaderPassword(4, a, b), qvlerr::INVALID_SIZE);
    ASSERT_EQ(h.GetSecureLoaderPassword(3, a, b), 0u);
    EXPECT_EQ(b[2], 6);
    // Size 0 removes the password, and null pointers are accepted for it.
    EXPECT_EQ(h.SetSecureLoaderPassword(0, nullptr, nullptr), 0u);
    EXPECT_EQ(h.GetSecureLoaderPasswordSize(), 0u);
}

TEST(HexBufferMemoryTest, ClearEmptiesTheImage)
{
    HexBuffer h;
    ASSERT_EQ(h.FillData(0, 0x100, 0, 0), 0u);
    h.Clear();
    EXPECT_TRUE(h.IsBlank(0, 0xFFFFFFFF));
}

}  // namespace
