#include <gtest/gtest.h>

#include <algorithm>

#include "passes/DebugLocSection.h"
#include "passes/InfoBindings.h"
#include "passes/LocationExpressions.h"
#include "dwarfconv/support/SectionBytes.h"

namespace dwc {
namespace {

using Bytes = std::vector<uint8_t>;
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

Bytes entry(uint32_t begin, uint32_t end, Bytes expression, int lengthBytes)
{
    Bytes b;
    test::put32(b, begin);
    test::put32(b, end);
    b.push_back(uint8_t(expression.size()));
    if (lengthBytes == 2) b.push_back(0);
    b.insert(b.end(), expression.begin(), expression.end());
    return b;
}

Bytes endPair()
{
    return Bytes(8, 0);
}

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
    Bytes maker = entry(0x100, 0x120, {0x50}, 1);
    Bytes end = endPair();
    maker.insert(maker.end(), end.begin(), end.end());
    Bytes widened = entry(0x100, 0x120, {0x50}, 2);
    widened.insert(widened.end(), end.begin(), end.end());
    EXPECT_EQ(rebuilt(ARM, maker, true), widened);
    EXPECT_EQ(rebuilt(ARM, widened, false), widened);

    // A first pair of zeros is an entry, not the end.
    Bytes zeros = entry(0, 0, {0x50}, 2);
    zeros.insert(zeros.end(), end.begin(), end.end());
    EXPECT_EQ(rebuilt(ORV, zeros, true), zeros);
}

TEST(LocationListsTest, AnEntryPastTheSectionIsAnInputError)
{
    Bytes in = entry(0x100, 0x120, {0x50, 0x51}, 2);
    in.resize(in.size() - 1);
    DebugLocSection loc(test::headerOver(in), test::imageOver(in), 1, ORV);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(loc.readLists(Producers(true)));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Input File Error \n"), std::string::npos);
}

TEST(LocationListsTest, ListsFollowTheOrderOfTheirReferences)
{
    Bytes in;
    for (uint32_t i = 0; i < 3; ++i) {
        Bytes e = entry(0x100 * (i + 1), 0x100 * (i + 1) + 4, Bytes(i + 1, 0x50), 2);
        in.insert(in.end(), e.begin(), e.end());
        Bytes end = endPair();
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
    // Six bytes that are no list, then two lists that the units name.
    Bytes in(6, 0);
    const uint32_t first = uint32_t(in.size());
    for (const Bytes& part : {entry(0x100, 0x104, {0x50}, 2), endPair()}) in.insert(in.end(), part.begin(), part.end());
    const uint32_t second = uint32_t(in.size());
    for (const Bytes& part : {entry(0x200, 0x204, {0x51}, 2), endPair()}) in.insert(in.end(), part.begin(), part.end());
    DebugLocSection loc(test::headerOver(in), test::imageOver(in), 1, ORV);
    ASSERT_TRUE(loc.readLists(Producers(true), {second, first, second}));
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
        for (const Bytes& part : {entry(0x100 * (i + 1), 0x100 * (i + 1) + 4, {0x50}, 2), endPair()})
            in.insert(in.end(), part.begin(), part.end());
    DebugLocSection loc(test::headerOver(in), test::imageOver(in), 1, ORV);
    LocationListBinding binding(loc);
    // The units name the second list first, before .debug_loc is split.
    binding.setListSerial(19, 0);
    binding.setListSerial(0, 1);
    EXPECT_EQ(binding.newListOffset(19), std::optional<uint32_t>(19)) << "unread lists stay in place";
    const std::vector<uint32_t> named = binding.namedOffsets();
    ASSERT_TRUE(loc.readLists(Producers(true), named));
    loc.rebuild();
    ASSERT_TRUE(binding.isOutOfOrder());
    binding.sortBySerial();
    ASSERT_TRUE(binding.rebuild());
    EXPECT_FALSE(binding.isOutOfOrder());
    EXPECT_EQ(binding.newListOffset(19), std::optional<uint32_t>(0));
    EXPECT_EQ(binding.newListOffset(0), std::optional<uint32_t>(19));
    EXPECT_EQ(binding.newListOffset(5), std::nullopt);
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

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(LocationListsTest, EachListIsReadInTheFormOfItsUnitAndKeepsItsViews)
{
    // On Arm: two bytes no unit names, a maker's list with 1-byte lengths,
    // then GCC's view pairs in front of its list with 2-byte lengths.
    const Bytes views = {0x00, 0x00, 0x02, 0x00};
    const Bytes maker1 = join({entry(0x100, 0x104, {0x50}, 1), endPair()});
    const Bytes in = join({{0xaa, 0xbb}, maker1, views, entry(0x200, 0x204, {0x51, 0x52}, 2), endPair()});
    const uint32_t makerAt = 2, viewsAt = uint32_t(2 + maker1.size()), gccAt = viewsAt + 4;
    Bytes bytes = in;
    DebugLocSection loc(test::headerOver(bytes), test::imageOver(bytes), 1, ARM);
    ASSERT_TRUE(loc.readLists(MakerListsAt({makerAt}), {gccAt, makerAt}));
    loc.rewriteEntries();
    loc.rebuild();
    const Bytes maker2 = join({entry(0x100, 0x104, {0x50}, 2), endPair()});
    const Bytes gcc = join({entry(0x200, 0x204, {0x51, 0x52}, 2), endPair()});
    // The bytes before the maker's list are no list's; GCC's views stay.
    EXPECT_EQ(test::outputOf(loc), join({maker2, views, gcc}));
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
    EXPECT_EQ(test::outputOf(loc), join({views, gcc, maker2}));
    EXPECT_EQ(loc.newViewOffset(viewsAt), std::optional<uint32_t>(0));
    EXPECT_EQ(loc.newListOffset(gccAt), uint32_t(views.size()));
}

}  // namespace
}  // namespace dwc
