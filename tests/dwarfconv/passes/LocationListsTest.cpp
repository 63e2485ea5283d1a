#include <gtest/gtest.h>

#include <algorithm>

#include "passes/DebugLocSection.h"
#include "passes/InfoBindings.h"
#include "core/Endian.h"
#include "passes/LocationExpressions.h"
#include "dwarfconv/support/LocationLists.h"
#include "dwarfconv/support/SectionBytes.h"

namespace dwc {
namespace {

using test::Bytes;
using test::endingPair;
using test::joined;
using test::locationEntry;
constexpr uint16_t ARM = 40, ORV = 173, PYK = 197;

TEST(LocationListsTest, RegistersRenumberedPerMachine)
{
    struct Case {
        const char* what;
        uint16_t machine;
        Bytes in;
        bool changed;
        Bytes out;
    };
    const Case cases[] = {
        {"ORV regx 5 piece 2", ORV, {0x90, 5, 0x93, 2}, true, {0x90, 2, 0x9D, 16, 8}},
        {"ORV regx 4 piece 2", ORV, {0x90, 4, 0x93, 2}, true, {0x90, 2, 0x93, 2}},
        {"ORV regx 18", ORV, {0x90, 18}, true, {0x90, 2}},
        {"ORV regx 19 piece 1", ORV, {0x90, 19, 0x93, 1}, true, {0x90, 2, 0x9D, 8, 8}},
        {"ORV regx 30", ORV, {0x90, 30}, true, {0x90, 22}},
        {"ORV no register keeps 0xE0", ORV, {0x91, 0x7C, 0xE0}, false, {}},
        {"ORV 0xE0 becomes nop beside a register", ORV, {0x90, 1, 0xE0}, true, {0x90, 1, 0x96}},
        {"PYK reg4", PYK, {0x54}, true, {0x90, 32}},
        // The lists' own table, not the call frames'.
        {"PYK reg5 and reg8", PYK, {0x55, 0x58}, true, {0x90, 43, 0x90, 46}},
        {"PYK breg4 -2", PYK, {0x74, 0x7E}, true, {0x92, 0x20, 0x7E}},
        {"PYK regx 82 stays", PYK, {0x90, 82}, false, {}},
        {"PYK operands are not registers", PYK, {0x08, 0x54, 0x52}, true, {0x08, 0x54, 0x90, 40}},
        {"Arm unchanged", ARM, {0x50}, false, {}},
    };
    for (const Case& c : cases) {
        Bytes out;
        EXPECT_EQ(renumberExpressionRegisters(c.machine, c.in, out), c.changed) << c.what;
        if (c.changed) {
            EXPECT_EQ(out, c.out) << c.what;
        }
    }
}

struct Producers : UnitQueries {
    bool maker;
    explicit Producers(bool m) : maker(m) {}
    std::optional<UnitPlacement> findUnit(uint32_t) const override { return std::nullopt; }
    bool anyMakerUnit() const override { return maker; }
    bool makerLocationList(uint32_t) const override { return maker; }
    std::optional<uint32_t> newDieOffset(uint32_t) const override { return std::nullopt; }
};

Bytes rebuilt(uint16_t machine, Bytes in, bool maker)
{
    DebugLocSection loc(test::headerOver(in), test::imageOver(in), 1, machine);
    EXPECT_TRUE(loc.readLists(Producers(maker)));
    loc.rewriteEntries();
    loc.rebuild();
    return test::outputOf(loc);
}

TEST(LocationListsTest, LengthFormFollowsTheProducer)
{
    // The maker's Arm entries carry 1-byte lengths and are widened; a GCC
    // list with 2-byte lengths is read as such and comes out the same.
    Bytes maker = locationEntry(0x100, 0x120, {0x50}, 1);
    Bytes end = endingPair();
    maker.insert(maker.end(), end.begin(), end.end());
    Bytes widened = locationEntry(0x100, 0x120, {0x50}, 2);
    widened.insert(widened.end(), end.begin(), end.end());
    EXPECT_EQ(rebuilt(ARM, maker, true), widened);
    EXPECT_EQ(rebuilt(ARM, widened, false), widened);

    // A first pair of zeros is an entry, not the end.
    Bytes zeros = locationEntry(0, 0, {0x50}, 2);
    zeros.insert(zeros.end(), end.begin(), end.end());
    EXPECT_EQ(rebuilt(ORV, zeros, true), zeros);
}

TEST(LocationListsTest, AnEntryPastTheSectionIsNoListUnlessAnEndingPairFollows)
{
    // An entry's length that would leave the section is not skipped. With
    // no ending pair behind it the bytes are no list: nothing is printed and
    // a reference there gets 0. With one, the entry runs past the end of its
    // list, which ends the program.
    Bytes cut = locationEntry(0x100, 0x120, {0x50, 0x51}, 2);
    cut.resize(cut.size() - 1);
    const Bytes past = test::entryPastItsList();
    const Bytes valid = joined({locationEntry(0x200, 0x204, {0x51}, 2), endingPair()});
    struct Case {
        const char* what;
        Bytes in;
        bool read;
        const char* printed;
        size_t lists;
    };
    const Case cases[] = {
        {"cut, nothing behind", cut, true, "", 0},
        {"cut behind a list", joined({valid, cut}), true, "", 1},
        {"past its list", past, false, "Error allocating memory!\n", 0},
        {"past its list behind a list", joined({valid, past}), false, "Error allocating memory!\n", 1},
    };
    for (const Case& c : cases)
        for (const bool named : {false, true}) {
            Bytes in = c.in;
            DebugLocSection loc(test::headerOver(in), test::imageOver(in), 1, ORV);
            testing::internal::CaptureStdout();
            const bool read = named ? loc.readNamedLists(Producers(true), {0, uint32_t(valid.size())})
                                    : loc.readLists(Producers(true));
            EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.what << (named ? ", named" : "");
            EXPECT_EQ(read, c.read) << c.what;
            if (!read) continue;
            EXPECT_EQ(loc.lists().size(), c.lists) << c.what;
            loc.rebuild();
            EXPECT_EQ(test::outputOf(loc), c.lists ? valid : Bytes()) << c.what;
            EXPECT_EQ(loc.newListOffset(uint32_t(c.lists ? valid.size() : 0)), 0u) << c.what;
            LocationListBinding binding(loc);
            EXPECT_EQ(binding.newListOffset(7), 0u) << c.what << ": read lists re-point every other offset to 0";
        }
}

TEST(LocationListsTest, AListCutInsideAnotherEmptiesNoOtherList)
{
    // A unit that names offset 10, inside the first list, must leave the
    // second list as it is.
    const Bytes in = test::listsWithACutInside();
    const uint32_t secondAt = test::SECOND_BEHIND_A_CUT;
    for (const bool named : {false, true}) {
        Bytes bytes = in;
        DebugLocSection loc(test::headerOver(bytes), test::imageOver(bytes), 1, ORV);
        ASSERT_TRUE(named ? loc.readNamedLists(Producers(true), {0, 10, secondAt}) : loc.readLists(Producers(true)));
        ASSERT_EQ(loc.lists().size(), 2u);
        EXPECT_EQ(loc.lists()[1].oldOffset, secondAt);
        ASSERT_EQ(loc.entries(loc.lists()[1]).size(), 1u);
        EXPECT_EQ(loc.entries(loc.lists()[1])[0].begin, 0x200u);
        loc.rebuild();
        EXPECT_EQ(test::outputOf(loc), in);
        EXPECT_EQ(loc.newListOffset(10), 0u);
    }
}

TEST(LocationListsTest, ReferencesIntoAListNameNoListOfTheirOwn)
{
    // One list of three entries named at each entry: one list comes out,
    // and only its start is a list's.
    Bytes in;
    for (uint32_t i = 0; i < 3; ++i) in = joined({in, locationEntry(0x100 * (i + 1), 0x100 * (i + 1) + 4, {0x50}, 2)});
    in = joined({in, endingPair()});
    for (const bool named : {false, true}) {
        Bytes bytes = in;
        DebugLocSection loc(test::headerOver(bytes), test::imageOver(bytes), 1, ORV);
        ASSERT_TRUE(named ? loc.readNamedLists(Producers(true), {22, 11, 0}) : loc.readLists(Producers(true)));
        ASSERT_EQ(loc.lists().size(), 1u);
        EXPECT_EQ(loc.entries(loc.lists()[0]).size(), 3u);
        EXPECT_TRUE(loc.setListSerial(0, 2));
        EXPECT_FALSE(loc.setListSerial(11, 0));
        EXPECT_FALSE(loc.setListSerial(22, 1));
        loc.rebuild();
        EXPECT_EQ(test::outputOf(loc), in);
    }
}

TEST(LocationListsTest, ARenumberedEntryTooLongForItsLengthIsRefused)
{
    // PYK: 32,768 DW_OP_reg0 become as many DW_OP_regx 38, 65,536 bytes.
    // One DW_OP_reg0 fewer still fits.
    for (const size_t count : {32767u, 32768u}) {
        Bytes in = joined({locationEntry(0x100, 0x104, {0x30}, 2), endingPair(),
                           locationEntry(0x100, 0x104, Bytes(count, 0x50), 2), endingPair()});
        DebugLocSection loc(test::headerOver(in), test::imageOver(in), 1, PYK);
        ASSERT_TRUE(loc.readLists(Producers(true)));
        testing::internal::CaptureStdout();
        const bool rewritten = loc.rewriteEntries();
        const std::string printed = testing::internal::GetCapturedStdout();
        if (count == 32767) {
            EXPECT_TRUE(rewritten);
            EXPECT_EQ(printed, "");
            loc.rebuild();
            EXPECT_EQ(load16(test::outputOf(loc).data() + 19 + 8, false), 65534u);
        } else {
            EXPECT_FALSE(rewritten);
            EXPECT_EQ(printed,
                      "Error, the location list entry at offset 0x13 of .debug_loc grows to 65536 bytes of expression "
                      "with the debugger's register numbers, more than its 2-byte length holds\n");
        }
    }
}

TEST(LocationListsTest, ListsFollowTheOrderOfTheirReferences)
{
    Bytes in;
    for (uint32_t i = 0; i < 3; ++i) {
        Bytes e = locationEntry(0x100 * (i + 1), 0x100 * (i + 1) + 4, Bytes(i + 1, 0x50), 2);
        in.insert(in.end(), e.begin(), e.end());
        Bytes end = endingPair();
        in.insert(in.end(), end.begin(), end.end());
    }
    DebugLocSection loc(test::headerOver(in), test::imageOver(in), 1, ORV);
    ASSERT_TRUE(loc.readLists(Producers(true)));
    loc.rebuild();
    // Referenced third, first, second.
    EXPECT_TRUE(loc.setListSerial(39, 0));
    EXPECT_TRUE(loc.setListSerial(0, 1));
    EXPECT_TRUE(loc.setListSerial(19, 2));
    EXPECT_FALSE(loc.setListSerial(5, 3));
    ASSERT_TRUE(loc.isOutOfOrder());
    loc.sortBySerial();
    loc.rebuild();
    EXPECT_FALSE(loc.isOutOfOrder());
    EXPECT_EQ(loc.newListOffset(39), 0u);
    EXPECT_EQ(loc.newListOffset(0), 21u);
    EXPECT_EQ(loc.newListOffset(19), 40u);
    EXPECT_EQ(loc.newListOffset(5), 0u);
    EXPECT_EQ(test::outputOf(loc)[0], 0x00);
    EXPECT_EQ(test::outputOf(loc)[1], 0x03);
}

TEST(LocationListsTest, NamedStartsSkipTheBytesBetweenLists)
{
    // Beside other producers' units only the named lists are read: six
    // bytes that are no list, then two lists that the units name.
    Bytes in(6, 0);
    const uint32_t first = uint32_t(in.size());
    for (const Bytes& part : {locationEntry(0x100, 0x104, {0x50}, 2), endingPair()}) in.insert(in.end(), part.begin(), part.end());
    const uint32_t second = uint32_t(in.size());
    for (const Bytes& part : {locationEntry(0x200, 0x204, {0x51}, 2), endingPair()}) in.insert(in.end(), part.begin(), part.end());
    DebugLocSection loc(test::headerOver(in), test::imageOver(in), 1, ORV);
    ASSERT_TRUE(loc.readNamedLists(Producers(true), {second, first, second}));
    ASSERT_EQ(loc.lists().size(), 2u);
    EXPECT_EQ(loc.lists()[0].oldOffset, first);
    EXPECT_EQ(loc.lists()[1].oldOffset, second);
    loc.rebuild();
    EXPECT_EQ(test::outputOf(loc).size(), in.size() - 6);
}

TEST(LocationListsTest, TheBindingHoldsSerialsUntilTheListsAreRead)
{
    Bytes in;
    for (uint32_t i = 0; i < 2; ++i)
        for (const Bytes& part : {locationEntry(0x100 * (i + 1), 0x100 * (i + 1) + 4, {0x50}, 2), endingPair()})
            in.insert(in.end(), part.begin(), part.end());
    DebugLocSection loc(test::headerOver(in), test::imageOver(in), 1, ORV);
    LocationListBinding binding(loc);
    // The units name the second list first, before .debug_loc is split.
    binding.setListSerial(19, 0);
    binding.setListSerial(0, 1);
    EXPECT_EQ(binding.newListOffset(19), 19u) << "unread lists stay in place";
    const std::vector<uint32_t> named = binding.namedOffsets();
    ASSERT_TRUE(loc.readNamedLists(Producers(true), named));
    loc.rebuild();
    ASSERT_TRUE(binding.isOutOfOrder());
    binding.sortBySerial();
    ASSERT_TRUE(binding.rebuild());
    EXPECT_FALSE(binding.isOutOfOrder());
    EXPECT_EQ(binding.newListOffset(19), 0u);
    EXPECT_EQ(binding.newListOffset(0), 19u);
    EXPECT_EQ(binding.newListOffset(5), 0u);
}

// Units whose lists at the given offsets are the maker's, the others not.
struct MakerListsAt : UnitQueries {
    std::vector<uint32_t> maker;
    explicit MakerListsAt(std::vector<uint32_t> m) : maker(std::move(m)) {}
    std::optional<UnitPlacement> findUnit(uint32_t) const override { return std::nullopt; }
    bool anyMakerUnit() const override { return true; }
    bool makerLocationList(uint32_t offset) const override
    {
        return std::find(maker.begin(), maker.end(), offset) != maker.end();
    }
    std::optional<uint32_t> newDieOffset(uint32_t) const override { return std::nullopt; }
};

TEST(LocationListsTest, AWalkThatMeetsNoEndingPairCutsNoListOfTheOtherForm)
{
    // On Arm the maker's list at 0 (1-byte lengths) passes the entry at 11
    // and meets no ending pair; GCC's at 1 (2-byte lengths) passes the same
    // entry, reads its length differently and ends at 285.
    Bytes in(293, 0x55);
    std::fill(in.begin(), in.begin() + 8, 0x11);
    in[8] = 2;               // the maker's first length, in GCC's first end address
    in[9] = in[10] = 0;      // GCC's first length
    in[19] = 0, in[20] = 1;  // at 11: length 0 to the maker, 256 to GCC
    in[28] = 255;            // the maker's entry at 20 reaches 3 bytes short of the end
    std::fill(in.begin() + 277, in.begin() + 285, 0);  // GCC's ending pair
    in.resize(287);
    DebugLocSection loc(test::headerOver(in), test::imageOver(in), 1, ARM);
    ASSERT_TRUE(loc.readNamedLists(MakerListsAt({0}), {0, 1}));
    ASSERT_EQ(loc.lists().size(), 1u);
    EXPECT_EQ(loc.lists()[0].oldOffset, 1u);
    ASSERT_EQ(loc.entries(loc.lists()[0]).size(), 2u);
    EXPECT_EQ(loc.entries(loc.lists()[0])[1].offset, 11u);
    EXPECT_EQ(loc.expression(loc.entries(loc.lists()[0])[1]).size(), 256u);
}

TEST(LocationListsTest, EachListIsReadInTheFormOfItsUnitAndKeepsItsViews)
{
    // On Arm: two bytes no unit names, a maker's list with 1-byte lengths,
    // then GCC's view pairs in front of its list with 2-byte lengths.
    const Bytes views = {0x00, 0x00, 0x02, 0x00};
    const Bytes maker1 = joined({locationEntry(0x100, 0x104, {0x50}, 1), endingPair()});
    const Bytes in = joined({{0xaa, 0xbb}, maker1, views, locationEntry(0x200, 0x204, {0x51, 0x52}, 2), endingPair()});
    const uint32_t makerAt = 2, viewsAt = uint32_t(2 + maker1.size()), gccAt = viewsAt + 4;
    Bytes bytes = in;
    DebugLocSection loc(test::headerOver(bytes), test::imageOver(bytes), 1, ARM);
    ASSERT_TRUE(loc.readNamedLists(MakerListsAt({makerAt}), {gccAt, makerAt}));
    loc.rewriteEntries();
    loc.rebuild();
    const Bytes maker2 = joined({locationEntry(0x100, 0x104, {0x50}, 2), endingPair()});
    const Bytes gcc = joined({locationEntry(0x200, 0x204, {0x51, 0x52}, 2), endingPair()});
    // The bytes before the maker's list are no list's; GCC's views stay.
    EXPECT_EQ(test::outputOf(loc), joined({maker2, views, gcc}));
    EXPECT_EQ(loc.newListOffset(makerAt), 0u);
    EXPECT_EQ(loc.newListOffset(gccAt), uint32_t(maker2.size() + views.size()));
    EXPECT_EQ(loc.newViewOffset(viewsAt), std::optional<uint32_t>(uint32_t(maker2.size())));
    EXPECT_EQ(loc.newViewOffset(viewsAt + 2), std::optional<uint32_t>(uint32_t(maker2.size() + 2)));
    EXPECT_EQ(loc.newViewOffset(gccAt), std::nullopt);
    EXPECT_EQ(loc.newViewOffset(0), std::nullopt);

    // Views travel with their list when the lists are laid out again.
    loc.setListSerial(gccAt, 0);
    loc.setListSerial(makerAt, 1);
    loc.sortBySerial();
    loc.rebuild();
    EXPECT_EQ(test::outputOf(loc), joined({views, gcc, maker2}));
    EXPECT_EQ(loc.newViewOffset(viewsAt), std::optional<uint32_t>(0));
    EXPECT_EQ(loc.newListOffset(gccAt), uint32_t(views.size()));
}

}  // namespace
}  // namespace dwc
