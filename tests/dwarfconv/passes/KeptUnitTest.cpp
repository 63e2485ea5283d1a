/*
 * Checks how a DWARF 5 unit is carried over unchanged except for references that leave it. One
 * small hand-built unit and its abbreviation table serve all tests. readKeptUnit is tested first,
 * for the positions it finds and the errors it gives on damaged input; then CompileUnit takes the
 * same bytes through parse, serialize and finishOffsets, in that order, since the last step
 * patches bytes the second has written.
 */
#include "passes/KeptUnit.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/Endian.h"
#include "passes/CompileUnit.h"
#include "passes/DebugAbbrevSection.h"
#include "dwarfconv/support/SectionBytes.h"

namespace dwc {
namespace {

using Bytes = std::vector<uint8_t>;

// 1 compile unit with children: producer string, stmt_list sec_offset;
// 2 variable: type ref_addr, location exprloc, language implicit_const.
const Bytes ABBREV = {1, 0x11, 1, 0x25, 0x08, 0x10, 0x17, 0, 0,  //
                      2, 0x34, 0, 0x49, 0x10, 0x02, 0x18, 0x13, 0x21, 0x1d, 0, 0,  //
                      0};
constexpr uint32_t UNIT_AT = 0x40;

// A DWARF 5 unit: its header, the unit DIE, one variable, the end.
Bytes unit5()
{
    // The header takes bytes 0 to 11, with the abbreviation offset at 8. The unit DIE starts at
    // 12, its producer string at 13 and stmt_list at 16; the variable starts at 20 with its type
    // reference at 21. The implicit_const language takes no bytes here, as its value lies in the
    // abbreviation.
    Bytes u = {0, 0, 0, 0, 5, 0, 0x01, 4, 0, 0, 0, 0,  //
               1, 'c', 'c', 0, 0x30, 0, 0, 0,           //
               2, 0x34, 0x12, 0, 0, 2, 0x91, 0x7c,      //
               0};
    // The length field does not count its own four bytes: 29 bytes in all give 25.
    store32(u.data(), uint32_t(u.size() - 4), false);
    return u;
}

struct Reading {
    std::optional<KeptUnit> kept;
    std::string error;
};

Reading read(Bytes unit, Bytes abbrevBytes = ABBREV)
{
    DebugAbbrevSection abbrev(test::headerOver(abbrevBytes), test::imageOver(abbrevBytes), 1);
    Reading run;
    run.kept = readKeptUnit(unit, UNIT_AT, false, abbrev, run.error);
    return run;
}

TEST(KeptUnitTest, FindsWhatPointsOutOfTheUnit)
{
    const Bytes unit = unit5();
    const Reading run = read(unit);
    ASSERT_TRUE(run.kept) << run.error;
    EXPECT_EQ(run.kept->abbrev.at, 8u);
    EXPECT_EQ(run.kept->abbrev.offset, 0u);
    // Positions count from the start of the unit, not of the section, so UNIT_AT is not in them.
    EXPECT_EQ(run.kept->referencesAt, std::vector<uint32_t>{21});
    EXPECT_EQ(run.kept->stmtListAt, std::optional<uint32_t>(16));
    EXPECT_EQ(run.kept->stmtList, std::optional<uint32_t>(0x30));
    EXPECT_EQ(run.kept->producerAt, std::optional<uint32_t>(13));
}

TEST(KeptUnitTest, AUnitThatCannotBeWalkedWholeIsRefusedByName)
{
    struct Case {
        const char* what;
        std::function<void(Bytes& unit, Bytes& abbrev)> change;
        const char* why;
    };
    // Each change hits one field of the layouts above: u[20] is the variable's abbreviation code,
    // reported at 0x40 + 20 = 0x54, and a[15] is the form of its location. Cutting three bytes
    // leaves the expression's length of 2 with nothing behind it.
    const Case cases[] = {
        {"version 6", [](Bytes& u, Bytes&) { u[4] = 6; }, "(DWARF version 6) cannot be kept: the converter knows no"},
        {"version 1", [](Bytes& u, Bytes&) { u[4] = 1; }, "(DWARF version 1) cannot be kept"},
        {"unit type of a vendor", [](Bytes& u, Bytes&) { u[6] = 0x80; }, "its unit type 0x80 is unknown"},
        {"no table there", [](Bytes& u, Bytes&) { u[8] = 0x99; }, "no abbreviation table lies at 0x99"},
        {"undeclared code", [](Bytes& u, Bytes&) { u[20] = 9; }, "the DIE at 0x54 uses abbreviation 9"},
        {"a form of no standard", [](Bytes&, Bytes& a) { a[15] = 0x7f; }, "holds a value of form 0x7f"},
        {"a value cut off", [](Bytes& u, Bytes&) { u.resize(u.size() - 3); }, "holds a value of form 0x18"},
    };
    for (const Case& c : cases) {
        Bytes unit = unit5();
        Bytes abbrev = ABBREV;
        c.change(unit, abbrev);
        // The length is set again after the change, so a shortened unit fails at its cut value and
        // not at a length that disagrees with its size.
        store32(unit.data(), uint32_t(unit.size() - 4), false);
        const Reading run = read(unit, abbrev);
        EXPECT_FALSE(run.kept) << c.what;
        EXPECT_NE(run.error.find("the compile unit at 0x40 of .debug_info"), std::string::npos) << c.what;
        EXPECT_NE(run.error.find(c.why), std::string::npos) << c.what << ": " << run.error;
    }
}

TEST(KeptUnitTest, AKeptUnitIsWrittenAsItIsAndItsReferencesFollowTheirTargets)
{
    Bytes abbrevBytes = ABBREV;
    DebugAbbrevSection abbrev(test::headerOver(abbrevBytes), test::imageOver(abbrevBytes), 1);
    UnitContext context;
    context.abbrev = &abbrev;
    const Bytes bytes = unit5();
    CompileUnit unit(bytes, UNIT_AT);
    ASSERT_TRUE(unit.parse(context)) << context.error;
    ASSERT_TRUE(unit.kept());
    const std::optional<CompileUnit::ProducerAt> producer = unit.producer();
    ASSERT_TRUE(producer);
    EXPECT_EQ(producer->text, "cc");
    EXPECT_FALSE(producer->stringOffset);
    // One byte already in the output moves the unit to offset 1, so old and new offsets cannot be
    // confused.
    Bytes out = {0xee};
    unit.serialize(out);
    EXPECT_EQ(Bytes(out.begin() + 1, out.end()), bytes);
    EXPECT_EQ(unit.newDieOffset(UNIT_AT + 20), std::optional<uint32_t>(1 + 20));

    const DieLookup none = [](uint32_t) -> std::optional<uint32_t> { return std::nullopt; };
    // Neither lookup knows 0x1234 yet, so the reference cannot be resolved. The same output is
    // used again once keptDieOffset is set.
    EXPECT_FALSE(unit.finishOffsets(out, none, context));
    EXPECT_NE(context.error.find("refers to 0x1234, where no DIE begins"), std::string::npos) << context.error;
    context.keptDieOffset = [](uint32_t offset) -> std::optional<uint32_t> {
        if (offset == 0x1234) return 0x2345;
        return std::nullopt;
    };
    ASSERT_TRUE(unit.finishOffsets(out, none, context));
    EXPECT_EQ(load32(out.data() + 1 + 21, false), 0x2345u);

    // Fewer bytes than a unit header are no unit of any version.
    const Bytes stub = {0, 0, 0, 0};
    CompileUnit nothing(stub, 0);
    ASSERT_TRUE(nothing.parse(context));
    EXPECT_FALSE(nothing.kept());
    EXPECT_EQ(nothing.outputSize(), 0u);
}

}  // namespace
}  // namespace dwc
