#include "passes/DebugTypesSection.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/Endian.h"
#include "passes/DebugAbbrevSection.h"
#include "dwarfconv/support/SectionBytes.h"

namespace dwc {
namespace {

using Bytes = std::vector<uint8_t>;

// Two tables of one declaration each: 1 compile unit at 0, 1 type unit at 6.
const Bytes ABBREV = {1, 0x11, 1, 0, 0, 0,  //
                      1, 0x41, 1, 0, 0, 0};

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
// when grow is set, and the type units pointed at where their tables went.
Followed follow(Bytes types, bool big, bool grow = true)
{
    Bytes abbrevBytes = ABBREV;
    DebugAbbrevSection abbrev(test::headerOver(abbrevBytes), test::imageOver(abbrevBytes, big), 1);
    if (grow) {
        AbbrevTable& first = *abbrev.tables().front();
        AbbrevEntry named = first.cloneEntry(*first.find(1));
        named.specs.push_back({0x03, 0x08});  // name, string: 7 bytes more
        first.intern(named);
    }
    abbrev.convert();
    DebugTypesSection section(test::headerOver(types), test::imageOver(types, big), 2);
    Followed run;
    run.followed = section.followAbbreviations(abbrev, run.error);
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

        // Tables that kept their places leave the section's input as it is.
        const Bytes kept = join({typeUnit(6, big), typeUnit(0, big)});
        const Followed still = follow(kept, big, false);
        ASSERT_TRUE(still.followed) << still.error;
        EXPECT_FALSE(still.changed);
        EXPECT_EQ(still.out, kept);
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
        {"64-bit length", [](Bytes& u) { store32(u.data(), 0xFFFFFFFF, false); },
         "Error, a type unit of .debug_types runs past the end of the section\n"},
        {"length shorter than a header", [](Bytes& u) { store32(u.data(), 18, false); },
         "Error, the type unit at 0x19 of .debug_types cannot be kept: its header is cut off\n"},
        {"bytes fewer than a header", [](Bytes& u) { u.resize(22); },
         "Error, the type unit at 0x19 of .debug_types cannot be kept: its header is cut off\n"},
        {"version 5", [](Bytes& u) { u[4] = 5; },
         "Error, the type unit at 0x19 of .debug_types cannot be kept: the converter knows no type unit of "
         "version 5\n"},
        {"no table there", [](Bytes& u) { u[6] = 12; },
         "Error, the type unit at 0x19 of .debug_types cannot be kept: no abbreviation table lies at 0xc\n"},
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
