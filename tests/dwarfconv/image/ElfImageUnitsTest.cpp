// Images of many units: each unit finds its own abbreviation table, line
// program and address ranges among many, and units of different tables read
// in turn each read and change their DIEs by their own table.
#include <gtest/gtest.h>

#include "core/Endian.h"
#include "dwarfconv/image/ImageHarness.h"
#include "dwarfconv/support/Growth.h"
#include "dwarfconv/support/LocationLists.h"
#include "dwarfconv/support/ScaleImages.h"

namespace dwc::test {
namespace {

using scale::UNIT_PROGRAM;
using scale::UNIT_SIZE;
using scale::UNIT_TABLE;

struct Output {
    Bytes abbrev, info, line, ranges;
};

Output sectionsOf(const Conversion& run)
{
    const ElfBuilder reader;
    return {sectionBytes(reader, run.output, ".debug_abbrev"), sectionBytes(reader, run.output, ".debug_info"),
            sectionBytes(reader, run.output, ".debug_line"), sectionBytes(reader, run.output, ".debug_ranges")};
}

// The unit's first range in .debug_ranges at offset, behind its base entry.
uint32_t firstRangeAt(const Bytes& ranges, uint32_t offset)
{
    EXPECT_EQ(load32(ranges.data() + offset, false), 0xFFFFFFFFu);
    return load32(ranges.data() + offset + 8, false);
}

TEST(ElfImageUnitsTest, ManyUnitsEachFindTheirOwnTableProgramAndRanges)
{
    constexpr uint32_t UNITS = 300;
    scale::UnitsSections s = scale::unitsSections(UNITS);
    // Unit 7 names a place inside its program, unit 11 one inside its table;
    // unit 13 has a second set, after all others, which it does not take.
    const uint32_t unit7Line = load32(s.info.data() + 7 * UNIT_SIZE + 14, false);
    scale::set32(s.info, 7 * UNIT_SIZE + 14, unit7Line + 5);
    scale::set32(s.info, 11 * UNIT_SIZE + 6, 11 * UNIT_TABLE + 3);
    const Bytes second = scale::arangeSet(13 * UNIT_SIZE, 0x9000, 8);
    s.aranges.insert(s.aranges.end(), second.begin(), second.end());

    const Conversion run = convertFile(scale::unitsImage(s));
    ASSERT_TRUE(run.built) << run.printed;
    const Output out = sectionsOf(run);
    uint32_t at = 0;
    for (uint32_t k = 0; k < UNITS; ++k) {
        SCOPED_TRACE(k);
        ASSERT_LE(at + 22, out.info.size());
        const uint8_t* unit = out.info.data() + at;
        // Header, then the DIE under its table's new declaration: language,
        // line program and the new range list.
        EXPECT_EQ(load32(unit, false), 18u);
        EXPECT_EQ(load16(unit + 4, false), 3u);
        const uint32_t table = load32(unit + 6, false);
        ASSERT_LT(table, out.abbrev.size());
        EXPECT_EQ(out.abbrev[table], k % 126 + 1);
        EXPECT_EQ(unit[11], k % 126 + 2);
        EXPECT_EQ(load16(unit + 12, false), 0x8001u);
        const uint32_t program = load32(unit + 14, false);
        EXPECT_EQ(program, k * UNIT_PROGRAM);
        ASSERT_LE(program + UNIT_PROGRAM, out.line.size());
        const uint32_t opcodes = program + 10 + load32(out.line.data() + program + 6, false);
        EXPECT_EQ(load32(out.line.data() + opcodes + 3, false), scale::unitAddress(k));
        const uint32_t list = load32(unit + 18, false);
        EXPECT_EQ(list, k * 24);
        ASSERT_LE(list + 24, out.ranges.size());
        EXPECT_EQ(firstRangeAt(out.ranges, list), scale::unitAddress(k));
        at += 22;
    }
    EXPECT_EQ(at, out.info.size());
}

TEST(ElfImageUnitsTest, UnitsOfTwoTablesInTurnReadAndChangeTheirDiesByTheirOwn)
{
    // Both tables declare code 1, of other values: A language only, B a
    // name before it.
    Bytes abbrev;
    scale::declare(abbrev, 1, 0x11, false, {{0x13, 0x05}});
    abbrev.push_back(0);
    const auto tableB = uint32_t(abbrev.size());
    scale::declare(abbrev, 1, 0x11, false, {{0x03, 0x08}, {0x13, 0x05}});
    abbrev.push_back(0);
    const bool ofB[] = {false, true, true, false, false, true, false};
    Bytes info, aranges;
    std::vector<uint32_t> unitAt;
    for (uint32_t k = 0; k < std::size(ofB); ++k) {
        Bytes die = {1};
        if (ofB[k]) scale::text(die, "u" + std::to_string(k));
        scale::u16(die, 0x8000);
        unitAt.push_back(uint32_t(info.size()));
        const Bytes unit = scale::unit(ofB[k] ? tableB : 0, die);
        info.insert(info.end(), unit.begin(), unit.end());
        const Bytes set = scale::arangeSet(unitAt.back(), scale::unitAddress(k), 16);
        aranges.insert(aranges.end(), set.begin(), set.end());
    }
    ElfBuilder b;
    b.add(scale::section(".debug_abbrev", abbrev));
    b.add(scale::section(".debug_info", info));
    b.add(scale::section(".debug_aranges", aranges));

    const Conversion run = convertFile(b.build());
    ASSERT_TRUE(run.built) << run.printed;
    const Output out = sectionsOf(run);
    // Each table gains one declaration, which all its units share.
    Bytes expected;
    scale::declare(expected, 1, 0x11, false, {{0x13, 0x05}});
    scale::declare(expected, 2, 0x11, false, {{0x13, 0x05}, {0x55, 0x06}});
    expected.push_back(0);
    const auto newTableB = uint32_t(expected.size());
    scale::declare(expected, 1, 0x11, false, {{0x03, 0x08}, {0x13, 0x05}});
    scale::declare(expected, 2, 0x11, false, {{0x03, 0x08}, {0x13, 0x05}, {0x55, 0x06}});
    expected.push_back(0);
    EXPECT_EQ(out.abbrev, expected);
    uint32_t at = 0;
    for (uint32_t k = 0; k < std::size(ofB); ++k) {
        SCOPED_TRACE(k);
        ASSERT_LE(at + 11, out.info.size());
        Bytes die = {2};
        if (ofB[k]) scale::text(die, "u" + std::to_string(k));
        scale::u16(die, 0x8001);
        scale::u32(die, k * 24);
        Bytes unit = scale::unit(ofB[k] ? newTableB : 0, die);
        unit[4] = 3;  // the version that DW_AT_ranges needs
        ASSERT_LE(at + unit.size(), out.info.size());
        EXPECT_EQ(Bytes(out.info.begin() + at, out.info.begin() + at + std::ptrdiff_t(unit.size())), unit);
        EXPECT_EQ(firstRangeAt(out.ranges, k * 24), scale::unitAddress(k));
        at += uint32_t(unit.size());
    }
}

// The conversion of a family's image at n and at 4n, each the least of a
// few runs; the conversion at n.
std::pair<double, Conversion> conversionGrowth(const std::function<Bytes(uint32_t)>& family, uint32_t n)
{
    Conversion small;
    double seconds[2] = {};
    for (const int k : {0, 1}) {
        const Bytes file = family(k ? 4 * n : n);
        seconds[k] = processorSeconds([&] {
            Conversion run = convertFile(file);
            EXPECT_TRUE(run.built) << run.printed;
            if (!k) small = std::move(run);
        });
    }
    return {growth(seconds[0], seconds[1], SMALL_TIME_FLOOR), std::move(small)};
}

TEST(ElfImageUnitsTest, UnitDiesOfOneUnitShareOneAppendedRangeList)
{
    // Every unit DIE without addresses gains DW_AT_ranges naming the one
    // list its unit's set gave .debug_ranges, which holds it once.
    constexpr uint32_t N = 1000;
    const auto [ratio, run] = conversionGrowth(scale::unitDiesImage, N);
    EXPECT_LE(ratio, GROWTH);
    const Output out = sectionsOf(run);
    ASSERT_EQ(out.ranges.size(), 16 + 8 * N);
    for (uint32_t k = 0; k < N; ++k) ASSERT_EQ(load32(out.ranges.data() + 8 + 8 * k, false), 0x1000 + 16 * k) << k;
    // The root, then each DIE: a new code, the language and the list's
    // offset.
    ASSERT_EQ(out.info.size(), 11 + 7 + 7 * N + 1);
    for (uint32_t k = 0; k <= N; ++k) {
        ASSERT_EQ(load16(out.info.data() + 11 + 7 * k + 1, false), 0x8001) << k;
        ASSERT_EQ(load32(out.info.data() + 11 + 7 * k + 3, false), 0u) << k;
    }
}

TEST(ElfImageUnitsTest, CopiesAndNullEntriesPiledWhereTheUnitEndsAreFoundBySearch)
{
    // Each nested variable's union member is copied behind it, where the
    // unit ended, with the null entry that closes its chain; the siblings
    // of all of them are patched to there.
    constexpr uint32_t N = 5000;
    const auto [ratio, run] = conversionGrowth(scale::nestedCopiesImage, N);
    EXPECT_LE(ratio, GROWTH);
    const Output out = sectionsOf(run);
    // Each copy: a new code, "m" and the variable's 6 location bytes.
    const size_t input = 11 + 1 + 1 + 3 + 1 + 15 * size_t(N);
    ASSERT_EQ(out.info.size(), input + 9 * N + (N + 1));
    const uint32_t end = load32(out.info.data() + 11 + 6 + 11, false);
    for (uint32_t k = 1; k < N; ++k) ASSERT_LE(load32(out.info.data() + 11 + 6 + 15 * k + 11, false), out.info.size()) << k;
    EXPECT_GT(end, input);
}

}  // namespace
}  // namespace dwc::test
