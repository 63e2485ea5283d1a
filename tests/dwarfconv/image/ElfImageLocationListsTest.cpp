// How the conversion reads .debug_loc: an image of the maker's units has all
// its lists read one after the other; the units' references follow them.
#include <gtest/gtest.h>

#include "core/Endian.h"
#include "dwarfconv/image/ImageHarness.h"
#include "dwarfconv/support/LocationLists.h"

namespace dwc::test {
namespace {

constexpr uint16_t ORV = 173;
const std::string PRODUCER = "Tessaro ORVC V3.08.00";

struct Converted {
    Conversion run;
    Bytes loc;
    std::vector<uint32_t> named;  // each variable's list offset in the output
};

Converted convertNaming(const std::vector<uint32_t>& named, const Bytes& loc)
{
    ElfBuilder b;
    b.machine = ORV;
    addUnitNamingLists(b, PRODUCER, named, loc);
    Converted done;
    done.run = convertFile(b.build());
    if (!done.run.built) return done;
    done.loc = sectionBytes(b, done.run.output, ".debug_loc");
    const Bytes info = sectionBytes(b, done.run.output, ".debug_info");
    for (size_t k = 0; k < named.size(); ++k) done.named.push_back(load32(info.data() + namedListValueAt(PRODUCER, k), false));
    return done;
}

TEST(ElfImageLocationListsTest, EveryListIsLaidOutOnceAndOnlyListStartsAreNamed)
{
    // A list that no unit names, then one of three entries that three
    // variables name at each entry, and a fourth variable that names an
    // offset behind .debug_loc: both lists come out as they were, and the
    // offsets where no list begins are re-pointed to 0.
    const Bytes unnamed = joined({locationEntry(0x10, 0x20, {0x30}, 2), endingPair()});
    Bytes three;
    for (uint32_t i = 1; i <= 3; ++i) three = joined({three, locationEntry(0x100 * i, 0x100 * i + 4, {0x31}, 2)});
    three = joined({three, endingPair()});
    const uint32_t at = uint32_t(unnamed.size());
    const uint32_t behind = uint32_t(unnamed.size() + three.size() + 0x100);
    const Converted done = convertNaming({at, at + 11, at + 22, behind}, joined({unnamed, three}));
    ASSERT_TRUE(done.run.built) << done.run.printed;
    EXPECT_EQ(done.loc, joined({unnamed, three}));
    EXPECT_EQ(done.named, (std::vector<uint32_t>{at, 0, 0, 0}));
}

TEST(ElfImageLocationListsTest, AReferenceIntoAnEarlierListLeavesTheNextListWhole)
{
    // A variable names offset 10, inside the first list; the one that names
    // the second list keeps it whole.
    const Bytes loc = listsWithACutInside();
    const uint32_t secondAt = SECOND_BEHIND_A_CUT;
    const Converted done = convertNaming({10, secondAt}, loc);
    ASSERT_TRUE(done.run.built) << done.run.printed;
    EXPECT_EQ(done.loc, loc);
    EXPECT_EQ(done.named, (std::vector<uint32_t>{0, secondAt}));
}

}  // namespace
}  // namespace dwc::test
