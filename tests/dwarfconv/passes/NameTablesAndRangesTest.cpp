/*
 * Checks that name table sets follow units and DIEs that moved, and that .debug_ranges gains lists
 * and is rewritten for a DSP split. Tests that start from existing bytes lay a header and an image
 * over one buffer and compare the bytes that result. A range list is first added, which gives it
 * an index in order of arrival; appending by that index then places it in the section and returns
 * its offset. The last test times the search for a list by its unit's offset.
 */
#include <gtest/gtest.h>

#include "passes/DebugRangesSection.h"
#include "passes/NameTableSection.h"
#include "dwarfconv/support/Growth.h"
#include "dwarfconv/support/ScaleImages.h"
#include "dwarfconv/support/SectionBytes.h"

namespace dwc {
namespace {

using Bytes = std::vector<uint8_t>;
using test::put32;

// Reads a little-endian number; at + 3 must lie inside b.
uint32_t word(const Bytes& b, size_t at)
{
    // Each byte is widened before its shift: as a promoted int, a top byte of 0x80 or more shifted
    // by 24 would not fit.
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// The unit at 0x80 moved to 0x74 and shrank to 0x1F0; its DIE at 0x80 + 0x30
// moved to 0x74 + 0x28.
struct MovedUnit : UnitQueries {
    std::optional<UnitPlacement> findUnit(uint32_t old) const override
    {
        if (old == 0x80) return UnitPlacement{0x74, 0x1F0};
        return std::nullopt;
    }
    bool anyMakerUnit() const override { return true; }
    bool makerLocationList(uint32_t) const override { return true; }
    // Takes and returns offsets from the section's start, while a name set holds them from its
    // unit's start: 0x30 in the set is asked for as 0xB0, and the answer 0x9C less the unit's new
    // 0x74 gives 0x28.
    std::optional<uint32_t> newDieOffset(uint32_t old) const override
    {
        if (old == 0x80 + 0x30) return 0x74 + 0x28;
        return std::nullopt;
    }
};

// Builds a 24-byte set with one name: length at 0, version at 4, unit offset at 6, unit length at
// 10, DIE offset at 14, the name "f" at 18 and the ending zero at 20. The tests' fixed offsets
// rely on this layout.
Bytes nameSet(uint32_t unit, uint32_t die)
{
    Bytes b;
    // The length leaves out its own four bytes: 20 for a set of 24.
    put32(b, 2 + 8 + 4 + 2 + 4);
    b.push_back(2);
    b.push_back(0);
    put32(b, unit);
    put32(b, 0x200);
    put32(b, die);
    b.push_back('f');
    b.push_back(0);
    put32(b, 0);
    return b;
}

TEST(NameTablesTest, SetsFollowTheirUnitsAndNamesTheirDies)
{
    Bytes in = nameSet(0x80, 0x30);
    // MovedUnit knows no unit at 0x300, so this second set must come out byte for byte as it went
    // in.
    Bytes unknown = nameSet(0x300, 0x30);
    in.insert(in.end(), unknown.begin(), unknown.end());
    NameTableSection names(test::headerOver(in), test::imageOver(in), 1);
    names.repoint(MovedUnit());
    const Bytes out = test::outputOf(names);
    ASSERT_EQ(out.size(), in.size());
    EXPECT_EQ(word(out, 6), 0x74u);
    EXPECT_EQ(word(out, 10), 0x1F0u);
    EXPECT_EQ(word(out, 14), 0x28u);
    EXPECT_EQ(Bytes(out.begin() + 18, out.begin() + 24), Bytes(in.begin() + 18, in.begin() + 24));
    EXPECT_EQ(Bytes(out.begin() + 24, out.end()), unknown);
}

TEST(RangesTest, UnitListsAppendBehindTheSection)
{
    // An image without .debug_ranges gains one of 32 bytes.
    Bytes none;
    auto created = DebugRangesSection::empty(test::imageOver(none));
    created->addUnitList(0, {{0x100, 0x120}, {0x200, 0x210}});
    EXPECT_EQ(created->appendUnitList(0), 0u);
    EXPECT_TRUE(created->emit());
    Bytes want;
    // A list opens with the pair 0xFFFFFFFF, 0, which selects base address 0 so that its ranges
    // read as absolute addresses, and closes with a pair of zeros: 8 + 2 * 8 + 8 = 32 bytes.
    for (uint32_t v : {0xFFFFFFFFu, 0u, 0x100u, 0x120u, 0x200u, 0x210u, 0u, 0u}) put32(want, v);
    EXPECT_EQ(test::outputOf(*created), want);

    Bytes forty(40, 0);
    DebugRangesSection read(test::headerOver(forty), test::imageOver(forty), 1);
    read.addUnitList(0x10, {{1, 2}, {3, 4}});
    read.addUnitList(0x20, {{5, 6}});
    ASSERT_EQ(read.findUnitList(0x20), 1u);
    EXPECT_EQ(read.appendUnitList(0), 40u);
    // The first list takes 32 bytes behind the 40 read, so the second starts at 72; with one range
    // it takes 24 and ends the section at 96.
    EXPECT_EQ(read.appendUnitList(1), 40u + 16 + 16);
    EXPECT_FALSE(read.emit());
    const Bytes out = test::outputOf(read);
    ASSERT_EQ(out.size(), 40u + 32 + 24);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 40), Bytes(40, 0));
    // Offset 80 lies just behind the second list's base pair, where its first range begins.
    EXPECT_EQ(word(out, 40 + 32 + 8), 5u);

    // Lists that come out of their units' order: a unit's first list is
    // found, also once more lists came after a search, and each list keeps
    // its own ranges.
    auto mixed = DebugRangesSection::empty(test::imageOver(none));
    mixed->addUnitList(0x30, {{1, 2}});
    mixed->addUnitList(0x10, {{3, 4}, {5, 6}});
    mixed->addUnitList(0x30, {{7, 8}});
    EXPECT_EQ(mixed->findUnitList(0x30), 0u);
    EXPECT_EQ(mixed->findUnitList(0x10), 1u);
    EXPECT_EQ(mixed->findUnitList(0x20), std::nullopt);
    // A list without ranges still counts and takes index 3; when written it is its base pair and
    // ending pair alone, 16 bytes.
    mixed->addUnitList(0x20, {});
    mixed->addUnitList(0x08, {{9, 10}});
    EXPECT_EQ(mixed->findUnitList(0x20), 3u);
    EXPECT_EQ(mixed->findUnitList(0x08), 4u);
    // Offsets follow the order of appending, not of adding: lists 1, 3 and 4 land at 0, 32 and 48,
    // and lists 0 and 2, which are not appended, leave no bytes.
    EXPECT_EQ(mixed->appendUnitList(1), 0u);
    EXPECT_EQ(mixed->appendUnitList(3), 32u);
    EXPECT_EQ(mixed->appendUnitList(4), 48u);
    Bytes lists;
    for (uint32_t v : {0xFFFFFFFFu, 0u, 3u, 4u, 5u, 6u, 0u, 0u,  //
                       0xFFFFFFFFu, 0u, 0u, 0u,                  //
                       0xFFFFFFFFu, 0u, 9u, 10u, 0u, 0u})
        put32(lists, v);
    EXPECT_EQ(test::outputOf(*mixed), lists);
}

TEST(RangesTest, DspPassDropsDataAndRebasesCode)
{
    Bytes in;
    for (uint32_t v : {0x2000u, 0x2010u, 0x8000u, 0x8020u, 0u, 0u, 0x100u, 0x110u, 0u, 0u}) put32(in, v);
    DebugRangesSection ranges(test::headerOver(in), test::imageOver(in), 1);
    ASSERT_TRUE(ranges.write({{"DSP_DATA", 0x2000, 0x2FFF}}, {{"DSP_CODE", 0x8000, 0x8FFF}}, true));
    Bytes want;
    // The data range goes, the code range becomes 0 to 0x20 counted from 0x8000, and zeros fill
    // the freed pair. The section keeps its size, so the second list stays at offset 24, where
    // references to it still hold.
    for (uint32_t v : {0x0u, 0x20u, 0u, 0u, 0u, 0u, 0x100u, 0x110u, 0u, 0u}) put32(want, v);
    EXPECT_EQ(in, want);
    EXPECT_EQ(ranges.dspListOffsets(), std::vector<uint32_t>{0});
}

TEST(NameTablesAndRangesTest, UnitOffsetsThatShareOneBucketOfAHashTableFindTheirFirstList)
{
    // .debug_aranges sets name units at offsets the input picks to fall into
    // one bucket: each finds the first list of its offset, in time that
    // grows with the sets.
    constexpr uint32_t N = 10000;
    double seconds[2] = {};
    for (const int k : {0, 1}) {
        // Four times the sets should cost about four times as much; a search that walked the whole
        // bucket would cost about sixteen times.
        const uint32_t count = k ? 4 * N : N, step = test::scale::sharedBucketStep(count);
        seconds[k] = test::processorSeconds([&] {
            std::unique_ptr<DebugRangesSection> ranges = DebugRangesSection::empty(ImageBytes{});
            for (uint32_t set = 0; set < count; ++set) ranges->addUnitList(set * step, {{set, set + 1}});
            ranges->addUnitList(step, {});  // a second set of one unit
            // Looks up a sample of the offsets; list numbers equal set numbers because the lists
            // were added in that order.
            for (uint32_t set = 0; set < count; set += 89) EXPECT_EQ(ranges->findUnitList(set * step), set);
            EXPECT_EQ(ranges->findUnitList(step), 1u);
            EXPECT_FALSE(ranges->findUnitList(step + 1));
        });
    }
    EXPECT_LE(test::growth(seconds[0], seconds[1], test::SMALL_TIME_FLOOR), test::GROWTH);
}

}  // namespace
}  // namespace dwc
