#include "passes/DebugTypesSection.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/Endian.h"
#include "passes/DebugAbbrevSection.h"
#include "passes/DwarfNeighbours.h"
#include "dwarfconv/support/SectionBytes.h"

namespace dwc {
namespace {

using Bytes = std::vector<uint8_t>;

// Two tables: a compile unit's at 0 (code 1), type units' at 6: 1 with no
// values, 2 with its language (data1) and line program (sec_offset), 3 with
// a value of a form that no DWARF version has.
const Bytes ABBREV = {1, 0x11, 1, 0, 0, 0,                           //
                      1, 0x41, 1, 0, 0,                              //
                      2, 0x41, 1, 0x13, 0x0b, 0x10, 0x17, 0, 0,      //
                      3, 0x41, 1, 0x10, 0x7f, 0, 0, 0};

// A type unit of the version that names the table at abbrevOffset: its
// header, with a type signature and type offset that are no offsets, then
// the unit DIE and the end of its children.
Bytes typeUnit(uint32_t abbrevOffset, bool big, uint16_t version = 4)
{
    Bytes u(23, 0xA5);
    u.insert(u.end(), {1, 0});
    store32(u.data(), uint32_t(u.size() - 4), big);
    store16(u.data() + 4, version, big);
    store32(u.data() + 6, abbrevOffset, big);
    u[10] = 4;
    return u;
}

// A type unit of the second table whose unit DIE names the line program at
// stmtList.
Bytes namingUnit(uint32_t abbrevOffset, uint32_t stmtList, bool big)
{
    Bytes u = typeUnit(abbrevOffset, big);
    u.resize(23);
    u.insert(u.end(), {2, 0x0c, 0, 0, 0, 0, 0});
    store32(u.data() + 25, stmtList, big);
    store32(u.data(), uint32_t(u.size() - 4), big);
    return u;
}

// Line programs by their input offset and size, and where each went.
class MovedPrograms : public LineProgramIndex {
public:
    struct Program {
        uint32_t offset, size, moved;
    };
    explicit MovedPrograms(std::vector<Program> programs) : programs_(std::move(programs)) {}
    int findProgram(uint32_t offset) const override
    {
        for (size_t i = 0; i < programs_.size(); ++i)
            if (offset >= programs_[i].offset && offset - programs_[i].offset < programs_[i].size) return int(i);
        return -1;
    }
    std::optional<uint32_t> newProgramOffset(int program) const override { return programs_[size_t(program)].moved; }

private:
    std::vector<Program> programs_;
};

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct Followed {
    bool followed = false;
    std::string error;
    bool changed = false;
    Bytes out;
};

// The abbreviations written again, the first table grown by a declaration
// when grow is set, and the type units pointed at where their tables and
// line programs (through lines, when given) went.
Followed follow(Bytes types, bool big, bool grow = true, const LineProgramIndex* lines = nullptr)
{
    Bytes abbrevBytes = ABBREV;
    DebugAbbrevSection abbrev(test::headerOver(abbrevBytes), test::imageOver(abbrevBytes, big), 1);
    if (grow) {
        AbbrevTable& first = abbrev.tables().front();
        AbbrevEntry named = first.cloneEntry(*first.find(1));
        named.specs.push_back({0x03, 0x08});  // name, string: 7 bytes more
        first.intern(named);
    }
    abbrev.convert();
    DebugTypesSection section(test::headerOver(types), test::imageOver(types, big), 2);
    Followed run;
    run.followed = section.followAbbreviationsAndLines(abbrev, lines, run.error);
    run.changed = section.hasOwnOutput();
    run.out = test::outputOf(section);
    return run;
}

TEST(DebugTypesSectionTest, TypeUnitsFollowTheirTablesAndKeepEveryOtherByte)
{
    for (const bool big : {false, true}) {
        // Units of the table that moved, at its start and inside it, and one
        // of the first table, which stays where it was.
        const Followed run = follow(join({typeUnit(6, big), typeUnit(0, big), typeUnit(9, big, 2)}), big);
        ASSERT_TRUE(run.followed) << run.error;
        EXPECT_EQ(run.out, join({typeUnit(13, big), typeUnit(0, big), typeUnit(16, big, 2)})) << big;

        // Type units without a DW_AT_stmt_list have nothing more to follow.
        const MovedPrograms programs({{0, 0x20, 0x10}});
        EXPECT_EQ(follow(join({typeUnit(6, big), typeUnit(0, big)}), big, true, &programs).out,
                  join({typeUnit(13, big), typeUnit(0, big)}));

        // Tables that kept their places leave the section's input as it is.
        const Bytes kept = join({typeUnit(6, big), typeUnit(0, big)});
        const Followed still = follow(kept, big, false);
        ASSERT_TRUE(still.followed) << still.error;
        EXPECT_FALSE(still.changed);
        EXPECT_EQ(still.out, kept);
    }
}

TEST(DebugTypesSectionTest, UnitDiesNameWhereTheirLineProgramsWent)
{
    // The first program kept its place, the two behind it moved up.
    const MovedPrograms programs({{0, 0x20, 0}, {0x20, 0x10, 0x1c}, {0x30, 0x20, 0x2b}});
    struct Case {
        const char* what;
        uint32_t named, wanted;
    } cases[] = {
        {"a program that moved", 0x20, 0x1c},
        {"another", 0x30, 0x2b},
        {"inside a program: its start", 0x24, 0x1c},
        {"a program that stayed", 0, 0},
        {"no program", 0x60, 0x60},
    };
    for (const bool big : {false, true}) {
        for (const Case& c : cases) {
            // Its table stays or moves, and a unit without a line program
            // stands before it.
            for (const bool grow : {false, true}) {
                const Bytes types = join({typeUnit(0, big), namingUnit(6, c.named, big)});
                const Followed run = follow(types, big, grow, &programs);
                ASSERT_TRUE(run.followed) << run.error;
                EXPECT_EQ(run.out, join({typeUnit(0, big), namingUnit(grow ? 13 : 6, c.wanted, big)}))
                    << c.what << " " << big << grow;
                EXPECT_EQ(run.changed, grow || c.named != c.wanted) << c.what;
            }
        }
        // Without line programs every value stays.
        const Bytes types = namingUnit(6, 0x20, big);
        EXPECT_EQ(follow(types, big, false).out, types);
    }
}

TEST(DebugTypesSectionTest, TypeUnitsThatCannotBeSteppedOverAreRefusedAndNothingIsChanged)
{
    struct Case {
        const char* what;
        std::function<void(Bytes& second)> change;
        const char* error;
    };
    const Case cases[] = {
        {"length past the end", [](Bytes& u) { u[0] += 1; },
         "Error, a type unit of .debug_types runs past the end of the section\n"},
        {"64-bit DWARF", [](Bytes& u) { store32(u.data(), 0xFFFFFFFF, false); },
         "Error, the type unit at 0x19 of .debug_types cannot be kept: it is of 64-bit DWARF, which the converter "
         "does not read\n"},
        {"length shorter than a header", [](Bytes& u) { store32(u.data(), 18, false); },
         "Error, the type unit at 0x19 of .debug_types cannot be kept: its header is cut off\n"},
        {"bytes fewer than a header", [](Bytes& u) { u.resize(22); },
         "Error, the type unit at 0x19 of .debug_types cannot be kept: its header is cut off\n"},
        {"version 5", [](Bytes& u) { u[4] = 5; },
         "Error, the type unit at 0x19 of .debug_types cannot be kept: the converter knows no type unit of "
         "version 5\n"},
        {"no table there", [](Bytes& u) { u[6] = 40; },
         "Error, the type unit at 0x19 of .debug_types cannot be kept: no abbreviation table lies at 0x28\n"},
        {"an undeclared unit DIE", [](Bytes& u) { u[23] = 4; },
         "Error, the type unit at 0x19 of .debug_types cannot be kept: its unit DIE uses abbreviation 4, which its "
         "table does not declare\n"},
        {"a unit DIE of an unknown form", [](Bytes& u) { u[23] = 3; },
         "Error, the type unit at 0x19 of .debug_types cannot be kept: its unit DIE holds a value of form 0x7f that "
         "the converter cannot step over\n"},
        {"a unit DIE cut off", [](Bytes& u) { u[23] = 0x81; u[24] = 0x80; },
         "Error, the type unit at 0x19 of .debug_types cannot be kept: its unit DIE is cut off\n"},
    };
    for (const Case& c : cases) {
        Bytes second = typeUnit(6, false);
        c.change(second);
        const Bytes types = join({typeUnit(6, false), second});
        const Followed run = follow(types, false);
        EXPECT_FALSE(run.followed) << c.what;
        EXPECT_EQ(run.error, c.error) << c.what;
        // The first unit, which could be read, is not re-pointed either.
        EXPECT_FALSE(run.changed) << c.what;
        EXPECT_EQ(run.out, types) << c.what;
    }
}

}  // namespace
}  // namespace dwc
