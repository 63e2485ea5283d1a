#include "passes/CompileUnit.h"

#include <gtest/gtest.h>

#include <map>

#include "core/Endian.h"
#include "core/Format.h"
#include "dwarf/DwarfCodes.h"
#include "dwarf/Forms.h"
#include "passes/DebugAbbrevSection.h"
#include "passes/DwarfNeighbours.h"

namespace dwc {
namespace {

using Bytes = std::vector<uint8_t>;

class FakeLocations : public LocationListIndex {
public:
    std::map<uint32_t, uint32_t> moved;
    void setListSerial(uint32_t, int) override {}
    bool isOutOfOrder() const override { return false; }
    void sortBySerial() override {}
    bool rebuild() override { return true; }
    uint32_t newListOffset(uint32_t offset) const override
    {
        const auto found = moved.find(offset);
        return found == moved.end() ? 0 : found->second;
    }
};

// 1 compile unit with children; 2 variable: name string, type ref4,
// location block1; 3 base type: name string; 4 variable: location data4.
const Bytes ABBREV = {1, 0x11, 1, 0, 0,                                      //
                      2, 0x34, 0, 0x03, 0x08, 0x49, 0x13, 0x02, 0x0a, 0, 0,  //
                      3, 0x24, 0, 0x03, 0x08, 0, 0,                          //
                      4, 0x34, 0, 0x02, 0x06, 0, 0,                          //
                      0};

struct Fixture {
    Bytes abbrevBytes = ABBREV;
    SectionHeader header;
    std::unique_ptr<DebugAbbrevSection> abbrev;
    FakeLocations locations;
    UnitContext context;
    Bytes unit;

    explicit Fixture(uint32_t listOffset)
    {
        header.size = uint32_t(abbrevBytes.size());
        abbrev = std::make_unique<DebugAbbrevSection>(
            header, ImageBytes{abbrevBytes.data(), uint32_t(abbrevBytes.size()), false}, 1);
        context.abbrev = abbrev.get();
        context.locations = &locations;
        // The variable names the base type behind it.
        unit = {0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 4,  //
                1,                                //
                2, 'v', 0, 0, 0, 0, 0, 5, 0x03, 0x00, 0x90, 0, 0,
                3, 'i', 'n', 't', 0,  //
                4, 0, 0, 0, 0,        //
                0};
        store32(unit.data() + 15, 25, false);  // the base type at unit offset 25
        store32(unit.data() + 31, listOffset, false);
        store32(unit.data(), uint32_t(unit.size() - 4), false);
    }
};

// A unit's header (version 2, address size 4) before its DIE bytes, with
// its length.
Bytes unitOf(const Bytes& dies)
{
    Bytes unit = {0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 4};
    unit.insert(unit.end(), dies.begin(), dies.end());
    store32(unit.data(), uint32_t(unit.size() - 4), false);
    return unit;
}

// An abbreviation table of a test's own, and what the units read over it
// share.
struct OwnTable {
    Bytes bytes;
    SectionHeader header;
    std::unique_ptr<DebugAbbrevSection> abbrev;
    UnitContext context;

    explicit OwnTable(Bytes table) : bytes(std::move(table))
    {
        header.size = uint32_t(bytes.size());
        abbrev = std::make_unique<DebugAbbrevSection>(header, ImageBytes{bytes.data(), uint32_t(bytes.size()), false}, 1);
        context.abbrev = abbrev.get();
    }
};

TEST(CompileUnitTest, AReferenceFollowsTheDieWhenADieBeforeItGrows)
{
    Fixture f(0x10);
    f.locations.moved[0x10] = 0x30;
    CompileUnit unit(f.unit, 0);
    ASSERT_TRUE(unit.parse(f.context));
    unit.addLinkageNames([](uint32_t address) -> std::optional<std::string_view> {
        if (address == 0x9000) return "v_symbol";
        return std::nullopt;
    });
    f.abbrev->convert();
    Bytes out;
    unit.serialize(out);
    ASSERT_TRUE(unit.finishOffsets(out, [&](uint32_t offset) { return unit.newDieOffset(offset); }, f.context));
    EXPECT_EQ(unit.newDieOffset(25), std::optional<uint32_t>(25 + 9));  // behind "v_symbol" and its 0
    EXPECT_EQ(load32(out.data() + 15, false), 25u + 9);
    EXPECT_EQ(out[12], 5);  // the variable's new declaration
    EXPECT_EQ(load32(out.data() + 31 + 9, false), 0x30u);
    EXPECT_EQ(load32(out.data(), false), uint32_t(out.size() - 4));
}

// The second unit keeps its DIEs' places but moves as the first grows: its
// reference that leads back into the first unit, before what grew, must
// follow; the first unit's own reference follows the DIE behind the growth.
TEST(CompileUnitTest, AReferenceOutOfAUnitThatKeptItsPlacesFollowsItsTarget)
{
    Fixture f(0x10);
    f.locations.moved[0x10] = 0x30;
    const uint32_t second = uint32_t(f.unit.size());
    Bytes both = f.unit;
    both.insert(both.end(), f.unit.begin(), f.unit.end());
    store32(both.data() + second + 15, 11 - second, false);  // the first unit's compile-unit DIE
    store32(both.data() + second + 21, 0x9100, false);         // a variable without a symbol
    CompileUnit first(std::span<const uint8_t>(both).first(second), 0);
    CompileUnit next(std::span<const uint8_t>(both).subspan(second), second);
    ASSERT_TRUE(first.parse(f.context));
    ASSERT_TRUE(next.parse(f.context));
    const SymbolLookup symbols = [](uint32_t address) -> std::optional<std::string_view> {
        if (address == 0x9000) return "v_symbol";
        return std::nullopt;
    };
    first.addLinkageNames(symbols);
    next.addLinkageNames(symbols);
    f.abbrev->convert();
    Bytes out;
    first.serialize(out);
    next.serialize(out);
    const DieLookup lookup = [&](uint32_t offset) {
        return offset < second ? first.newDieOffset(offset) : next.newDieOffset(offset);
    };
    ASSERT_TRUE(first.finishOffsets(out, lookup, f.context));
    ASSERT_TRUE(next.finishOffsets(out, lookup, f.context));
    ASSERT_EQ(next.newOffset(), int64_t(second + 9));
    EXPECT_EQ(load32(out.data() + 15, false), 25u + 9);
    const uint8_t* moved = out.data() + second + 9;
    EXPECT_EQ(load32(moved + 15, false), uint32_t(11 - (second + 9)));
    EXPECT_EQ(load32(moved + 31, false), 0x30u);
}

// The output keeps the chains the DIEs were read in, whatever the input
// wrote around them: a chain that runs to the unit's end gets its null
// entry, and what follows the root's subtree is no DIE of the unit.
TEST(CompileUnitTest, TheWrittenChainsAreTheOnesRead)
{
    struct Case {
        const char* what;
        Bytes dies;      // after the header
        Bytes expected;  // after the header
    };
    // The variable names the base type behind it: its reference stays.
    const Bytes variable = {2, 'v', 0, 21, 0, 0, 0, 1, 0x50};
    const Bytes base = {3, 'i', 0};
    const auto join = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const Case cases[] = {
        {"terminated", join({{1}, variable, base, {0}}), join({{1}, variable, base, {0}})},
        {"the root's children run to the end", join({{1}, variable, base}), join({{1}, variable, base, {0}})},
        {"bytes after the root's subtree", join({{1}, variable, base, {0, 0, 7, 7}}), join({{1}, variable, base, {0}})},
        {"a null entry of two bytes", join({{1}, variable, base, {0x80, 0}}), join({{1}, variable, base, {0}})},
    };
    for (const Case& c : cases) {
        Fixture f(0x10);
        const Bytes input = unitOf(c.dies);
        CompileUnit unit(input, 0);
        ASSERT_TRUE(unit.parse(f.context)) << c.what;
        f.abbrev->convert();
        EXPECT_EQ(unit.outputSize(), 11 + c.expected.size()) << c.what;
        Bytes out;
        unit.serialize(out);
        ASSERT_TRUE(unit.finishOffsets(out, [&](uint32_t offset) { return unit.newDieOffset(offset); }, f.context))
            << c.what;
        EXPECT_EQ(Bytes(out.begin() + 11, out.end()), c.expected) << c.what;
        EXPECT_EQ(load32(out.data(), false), uint32_t(out.size() - 4)) << c.what;
        EXPECT_EQ(unit.newDieOffset(21), std::optional<uint32_t>(21)) << c.what;
    }
}

// An anonymous union's members are copied after its variable with their
// subtrees: here a nested structure type's members, whose DIEs no rewrite
// had looked at before, and every copy follows the base type they name,
// which the copies push back.
TEST(CompileUnitTest, LiftedUnionMembersKeepTheirChildren)
{
    // 1 unit, 2 base type: name, 3 union, 4 structure, 5 member: name and
    // type ref4, 6 variable: type ref4 and location block1.
    OwnTable table({1, 0x11, 1, 0, 0,                          //
                    2, 0x24, 0, 0x03, 0x08, 0, 0,              //
                    3, 0x17, 1, 0, 0,                          //
                    4, 0x13, 1, 0, 0,                          //
                    5, 0x0d, 0, 0x03, 0x08, 0x49, 0x13, 0, 0,  //
                    6, 0x34, 0, 0x49, 0x13, 0x02, 0x0a, 0, 0,  //
                    0});
    const uint8_t INT = 45;
    const Bytes input = unitOf({1,                              // 11
                                3,                              // 12: the union
                                4,                              // 13: its structure
                                5, 'a', 0, INT, 0, 0, 0,        // 14
                                5, 'b', 0, INT, 0, 0, 0,        // 21
                                0,                              // 28
                                5, 'w', 0, INT, 0, 0, 0,        // 29
                                0,                              // 36
                                6, 12, 0, 0, 0, 2, 0x91, 0x78,  // 37: the nameless variable
                                2, 'i', 0,                      // 45
                                0});
    CompileUnit unit(input, 0);
    ASSERT_TRUE(unit.parse(table.context));
    unit.liftAnonymousUnions();
    table.abbrev->convert();
    Bytes out;
    unit.serialize(out);
    ASSERT_TRUE(unit.finishOffsets(out, [&](uint32_t offset) { return unit.newDieOffset(offset); }, table.context));

    // The structure (4 bytes with the location), its members and their null
    // entry, the member w with the location (10 bytes), then the base type.
    const uint32_t newInt = 45 + 4 + 7 + 7 + 1 + 10;
    ASSERT_EQ(out.size(), input.size() + (newInt - INT));
    EXPECT_EQ(load32(out.data(), false), uint32_t(out.size() - 4));
    EXPECT_EQ(unit.newDieOffset(INT), std::optional<uint32_t>(newInt));
    EXPECT_EQ(Bytes(out.begin() + 46, out.begin() + 49), (Bytes{2, 0x91, 0x78}));
    EXPECT_EQ(Bytes(out.begin() + 49, out.begin() + 52), (Bytes{5, 'a', 0}));
    EXPECT_EQ(Bytes(out.begin() + 56, out.begin() + 59), (Bytes{5, 'b', 0}));
    EXPECT_EQ(out[63], 0);
    EXPECT_EQ(Bytes(out.begin() + 65, out.begin() + 67), (Bytes{'w', 0}));
    EXPECT_EQ(Bytes(out.begin() + 71, out.begin() + 74), (Bytes{2, 0x91, 0x78}));
    EXPECT_EQ(Bytes(out.begin() + newInt, out.end()), (Bytes{2, 'i', 0, 0}));
    // Every member's type, the originals' and the copies'.
    for (const size_t at : {17, 24, 32, 52, 59, 67})
        EXPECT_EQ(load32(out.data() + at, false), newInt) << "the reference at " << at;
}

// DIEs nest as deep as the input has them: an anonymous union whose last
// member, a structure, holds structures each inside the one before is
// copied whole behind its variable, and every copy's sibling value points
// behind its own subtree.
TEST(CompileUnitTest, MembersNestedAnyDepthAreLiftedWhole)
{
    // 1 unit, 2 base type: name, 3 union, 5 member: name, type ref4 and
    // member location data1, 6 structure: name and sibling ref4, 7
    // variable: type ref4 and location block1.
    const Bytes abbrev = {1, 0x11, 1, 0, 0,                                      //
                          2, 0x24, 0, 0x03, 0x08, 0, 0,                          //
                          3, 0x17, 1, 0, 0,                                      //
                          5, 0x0d, 0, 0x03, 0x08, 0x49, 0x13, 0x38, 0x0b, 0, 0,  //
                          6, 0x13, 1, 0x03, 0x08, 0x01, 0x13, 0, 0,              //
                          7, 0x34, 0, 0x49, 0x13, 0x02, 0x0a, 0, 0,              //
                          0};
    for (const uint32_t depth : {600u, 100000u}) {
        OwnTable table(abbrev);
        // 11 the unit, 12 the base type, 15 the union, 16 its member w, 24
        // the first structure, each 7 bytes, then their null entries.
        Bytes dies = {1, 2, 'i', 0, 3, 5, 'w', 0, 12, 0, 0, 0, 0};
        const auto siblingOf = [&](uint32_t i) { return 24 + 8 * depth - i; };
        for (uint32_t i = 0; i < depth; ++i) {
            dies.insert(dies.end(), {6, 'n', 0, 0, 0, 0, 0});
            store32(dies.data() + dies.size() - 4, siblingOf(i), false);
        }
        dies.insert(dies.end(), depth + 1, 0);  // the structures' chains and the union's
        const uint32_t copies = 25 + 8 * depth + 8;  // behind the variable
        dies.insert(dies.end(), {7, 15, 0, 0, 0, 2, 0x91, 0x78, 0});
        const Bytes input = unitOf(dies);
        CompileUnit unit(input, 0);
        ASSERT_TRUE(unit.parse(table.context)) << depth << ": " << table.context.error;
        unit.liftAnonymousUnions();
        table.abbrev->convert();
        Bytes out;
        unit.serialize(out);
        ASSERT_TRUE(unit.finishOffsets(out, [&](uint32_t offset) { return unit.newDieOffset(offset); }, table.context))
            << depth;

        // Behind the variable: w and the first structure with the location
        // (10 bytes each), the other structures as they were, the null
        // entries of all but the top.
        ASSERT_EQ(out.size(), input.size() + 20 + 7 * (depth - 1) + depth) << depth;
        EXPECT_EQ(load32(out.data(), false), uint32_t(out.size() - 4)) << depth;
        EXPECT_EQ(Bytes(out.begin() + 4, out.begin() + copies), Bytes(input.begin() + 4, input.begin() + copies))
            << depth;
        EXPECT_EQ(Bytes(out.begin() + copies + 1, out.begin() + copies + 10),
                  (Bytes{'w', 0, 12, 0, 0, 0, 2, 0x91, 0x78}))
            << depth;
        const uint32_t top = copies + 10;
        EXPECT_EQ(load32(out.data() + top + 3, false), top + 8 * depth + 3) << depth;
        size_t wrong = 0;
        for (uint32_t i = 1; i < depth; ++i) {
            const uint32_t at = top + 10 + 7 * (i - 1);
            if (out[at] != 6 || load32(out.data() + at + 3, false) != at + 8 * (depth - i)) ++wrong;
        }
        EXPECT_EQ(wrong, 0u) << depth;
        EXPECT_EQ(Bytes(out.end() - depth - 1, out.end()), Bytes(depth + 1, 0)) << depth;
    }
}

// A static variable is named by the first DIE with a name along its types;
// types that lead back to where the walk has been name it by nothing.
TEST(CompileUnitTest, TypesThatLeadInACircleNameNoVariable)
{
    // 1 unit, 2 static variable: type ref4 and location block1, 3 const
    // type: type ref4.
    const Bytes abbrev = {1, 0x11, 1, 0, 0,                          //
                          2, 0x34, 0, 0x49, 0x13, 0x02, 0x0a, 0, 0,  //
                          3, 0x26, 0, 0x49, 0x13, 0, 0,              //
                          0};
    struct Case {
        const char* what;
        uint8_t variableType;
        uint8_t constType;
    };
    const Case cases[] = {
        {"the variable is its own type", 12, 23},
        {"two types name each other", 23, 28},
        {"the type leads back to the variable", 23, 12},
    };
    for (const Case& c : cases) {
        OwnTable table(abbrev);
        const Bytes input = unitOf({1,                                                        // 11
                                    2, c.variableType, 0, 0, 0, 5, 0x03, 0x00, 0x90, 0, 0,  // 12
                                    3, c.constType, 0, 0, 0,                                  // 23
                                    3, 23, 0, 0, 0,                                           // 28
                                    0});
        CompileUnit unit(input, 0);
        ASSERT_TRUE(unit.parse(table.context)) << c.what;
        unit.addLinkageNames([](uint32_t) -> std::optional<std::string_view> { return "v_symbol"; });
        table.abbrev->convert();
        EXPECT_EQ(unit.outputSize(), input.size()) << c.what;
    }
}

// However long the types a walk passes, it stops where a short one does:
// at the first DIE with a name, or where the types lead back to one passed.
TEST(CompileUnitTest, LongTypeChainsAndCirclesStopWhereShortOnesDo)
{
    // 1 unit, 2 static variable: type ref4 and location block1, 3 const
    // type: type ref4, 4 structure: name.
    const Bytes abbrev = {1, 0x11, 1, 0, 0,                          //
                          2, 0x34, 0, 0x49, 0x13, 0x02, 0x0a, 0, 0,  //
                          3, 0x26, 0, 0x49, 0x13, 0, 0,              //
                          4, 0x13, 0, 0x03, 0x08, 0, 0,              //
                          0};
    constexpr uint32_t TYPES = 20000;
    struct Case {
        const char* what;
        bool circle;         // the last type names the first, else a structure
        uint32_t variables;  // each names a type of its own along the chain
        Bytes added;         // to the structure
    };
    const Case cases[] = {
        {"a circle of 20,000 types under 1,000 variables", true, 1000, {}},
        {"20,000 types before a named structure", false, 1,
         {'v', '_', 's', 'y', 'm', 'b', 'o', 'l', 0}},
    };
    for (const Case& c : cases) {
        OwnTable table(abbrev);
        Bytes dies = {1};
        const uint32_t types = 12 + 11 * c.variables;
        for (uint32_t k = 0; k < c.variables; ++k) {
            dies.insert(dies.end(), {2, 0, 0, 0, 0, 5, 0x03, 0, 0, 0, 0});
            store32(dies.data() + dies.size() - 10, types + 5 * (k * (TYPES / c.variables)), false);
            store32(dies.data() + dies.size() - 4, 0x9000 + 4 * k, false);
        }
        for (uint32_t i = 0; i < TYPES; ++i) {
            dies.insert(dies.end(), {3, 0, 0, 0, 0});
            const uint32_t next = i + 1 < TYPES ? types + 5 * (i + 1) : c.circle ? types : types + 5 * TYPES;
            store32(dies.data() + dies.size() - 4, next, false);
        }
        if (!c.circle) dies.insert(dies.end(), {4, 'S', 0});
        dies.push_back(0);
        const Bytes input = unitOf(dies);
        CompileUnit unit(input, 0);
        ASSERT_TRUE(unit.parse(table.context)) << c.what;
        unit.addLinkageNames([](uint32_t) -> std::optional<std::string_view> { return "v_symbol"; });
        table.abbrev->convert();
        Bytes out;
        unit.serialize(out);
        ASSERT_TRUE(unit.finishOffsets(out, [&](uint32_t offset) { return unit.newDieOffset(offset); }, table.context))
            << c.what;
        Bytes expected = input;
        expected.insert(expected.end() - 1, c.added.begin(), c.added.end());
        store32(expected.data(), uint32_t(expected.size() - 4), false);
        if (!c.circle) expected[types + 5 * TYPES] = 5;  // the structure's declaration with the name
        EXPECT_EQ(out, expected) << c.what;
    }
}

// The unit's line-program offset follows its program in DWARF 4's form for
// section offsets as in data4; in another form it is no offset.
TEST(CompileUnitTest, TheLineProgramOffsetFollowsItsProgramInEitherForm)
{
    struct MovedProgram : LineProgramIndex {
        int findProgram(uint32_t offset) const override { return offset == 0x20 ? 0 : -1; }
        std::optional<uint32_t> newProgramOffset(int) const override { return 0x1c; }
    } lines;
    struct Case {
        uint8_t form;
        uint32_t expected;
    };
    for (const Case c : {Case{dw::FORM_data4, 0x1c}, Case{dw::FORM_sec_offset, 0x1c}, Case{dw::FORM_strp, 0x20}}) {
        OwnTable table({1, 0x11, 0, 0x10, c.form, 0, 0, 0});
        table.context.lines = &lines;
        const Bytes input = unitOf({1, 0x20, 0, 0, 0});
        CompileUnit unit(input, 0);
        ASSERT_TRUE(unit.parse(table.context));
        table.abbrev->convert();
        Bytes out;
        unit.serialize(out);
        ASSERT_TRUE(unit.finishOffsets(out, [&](uint32_t offset) { return unit.newDieOffset(offset); }, table.context));
        EXPECT_EQ(load32(out.data() + 12, false), c.expected) << int(c.form);
    }
}

// A lexical block of its function's addresses is left out; a static
// variable whose type names the block makes rule 2 give the block a linkage
// name, which goes with the block: the unit is written as without it.
TEST(CompileUnitTest, ALeftOutBlockThatARuleChangesIsNotWritten)
{
    // 1 unit, 2 function: addresses, 3 block: name and addresses, 4
    // variable: type ref4 and location block1.
    const Bytes abbrev = {1, 0x11, 1, 0, 0,                                      //
                          2, 0x2e, 1, 0x11, 0x01, 0x12, 0x01, 0, 0,              //
                          3, 0x0b, 1, 0x03, 0x08, 0x11, 0x01, 0x12, 0x01, 0, 0,  //
                          4, 0x34, 0, 0x49, 0x13, 0x02, 0x0a, 0, 0,              //
                          0};
    const Bytes input = unitOf({1,                                                    // 11
                                2, 0, 1, 0, 0, 0, 2, 0, 0,                            // 12: the function
                                3, 's', 0, 0, 1, 0, 0, 0, 2, 0, 0,                    // 21: the block
                                4, 12, 0, 0, 0, 2, 0x91, 0x7c,                        // 32
                                0, 0,                                                 // 40
                                4, 21, 0, 0, 0, 5, 0x03, 0x00, 0x90, 0, 0,            // 42: the static variable
                                0});
    Bytes written[2];
    for (const bool named : {false, true}) {
        OwnTable table(abbrev);
        CompileUnit unit(input, 0);
        ASSERT_TRUE(unit.parse(table.context));
        unit.addLinkageNames([named](uint32_t) -> std::optional<std::string_view> {
            if (named) return "v_symbol";
            return std::nullopt;
        });
        table.abbrev->convert();
        ASSERT_TRUE(unit.layOut(table.context)) << table.context.error;
        EXPECT_EQ(unit.outputSize(), input.size() - 12) << named;  // the block and its chain's null entry
        unit.serialize(written[named]);
        ASSERT_TRUE(unit.finishOffsets(written[named], [&](uint32_t offset) { return unit.newDieOffset(offset); },
                                       table.context));
    }
    EXPECT_EQ(written[1], written[0]);
}

// Reading passes runs of fixed-size values in one move: a DIE cut anywhere,
// inside a run too, is read up to where a walk over its values one by one
// stops. What is left of the cut value is then read as the next entry: a
// null entry, which is not written, or a code the table does not declare.
TEST(CompileUnitTest, ADieCutAnywhereIsReadToWhereItsValuesEnd)
{
    // A unit DIE whose values make runs that look at one value each
    // (language, type, line program), a string, a block, an indirect form.
    OwnTable table({1, 0x11, 0,        //
                    0x03, 0x08,        // name string
                    0x3f, 0x0b,        // external data1
                    0x13, 0x05,        // language data2
                    0x49, 0x13,        // type ref4
                    0x0b, 0x0b,        // byte size data1
                    0x10, 0x06,        // line program data4
                    0x02, 0x0a,        // location block1
                    0x01, 0x16,        // sibling indirect
                    0x38, 0x0b, 0, 0,  // member location data1
                    0});
    // No value byte is the one declared code, 1.
    const Bytes die = {1, 'a', 'b', 0, 7, 0, 2, 0, 9, 0, 0, 4, 0, 5, 0, 0, 2, 7, 7, dw::FORM_ref2, 3, 0, 8};
    const AbbrevEntry* entry = table.abbrev->tableAt(0)->find(1);
    ASSERT_NE(entry, nullptr);
    for (size_t cut = 1; cut <= die.size(); ++cut) {
        const Bytes input = unitOf(Bytes(die.begin(), die.begin() + cut));
        Bytes values(die.begin() + 1, die.begin() + cut);
        ByteCursor walked(values.data(), int32_t(values.size()), false);
        walkAttributes(walked, *entry, [](const AttributeValue&) { return true; });
        const uint32_t dieEnd = 11 + 1 + uint32_t(walked.position());
        table.context.error.clear();
        CompileUnit unit(input, 0);
        if (unit.parse(table.context))
            EXPECT_EQ(unit.outputSize(), dieEnd) << cut << " bytes";
        else
            EXPECT_NE(table.context.error.find(formatText("the DIE at 0x%x uses", unsigned(dieEnd))), std::string::npos)
                << cut << " bytes: " << table.context.error;
    }
}

TEST(CompileUnitTest, AnUndeclaredAbbreviationOrAMissingTableIsRefusedNamingIt)
{
    struct Case {
        size_t at;
        uint8_t value;
        const char* error;
    } cases[] = {
        {25, 9, "Error, the DIE at 0x19 uses abbreviation 9, which its table does not declare\n"},
        {6, 0x70, "Error, the compile unit at 0x0 of .debug_info names abbreviations at 0x70, where .debug_abbrev holds "
                  "no table\n"},
    };
    for (const Case& c : cases) {
        Fixture f(0x10);
        f.unit[c.at] = c.value;
        CompileUnit unit(f.unit, 0);
        EXPECT_FALSE(unit.parse(f.context));
        EXPECT_EQ(f.context.error, c.error);
    }
}

}  // namespace
}  // namespace dwc
