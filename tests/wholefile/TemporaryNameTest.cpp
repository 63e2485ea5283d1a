#include "wholefile/TemporaryName.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A temporary is named after its target, with the suffix added. Where the
// system takes no temporary name that long, the target's last component is
// cut to a stem by at least the suffix each time, never inside a character
// and never into the folder, until nothing is left.
TEST(TemporaryName, TheTargetsNameCutToShorterStems)
{
    struct Case {
        const char* name;
        std::string target;
        std::vector<std::string> names;  // the whole component's, then each shorter one's
    };
    const Case cases[] = {
        {"a short name", "d/r.rec", {"d/r.rec.~07", "d/r.~07", "d/.~07"}},
        {"a two-byte character at the cut", "d/ab\xC3\xA9xyz", {"d/ab\xC3\xA9xyz.~07", "d/ab.~07", "d/.~07"}},
        {"no folder", "abcdefghij", {"abcdefghij.~07", "abcdef.~07", "ab.~07", ".~07"}},
    };
    for (const Case& c : cases) {
        size_t stem = wholefile::kWholeComponent;
        std::vector<std::string> names{wholefile::TemporaryName(c.target, 7, stem)};
        while (wholefile::ShortenStem(c.target, &stem)) {
            names.push_back(wholefile::TemporaryName(c.target, 7, stem));
        }
        EXPECT_EQ(names, c.names) << c.name;
    }
    EXPECT_EQ(wholefile::TemporaryName("d/r.rec", 0), "d/r.rec.~00");
    EXPECT_EQ(wholefile::TemporaryName("d/r.rec", 99), "d/r.rec.~99");
}

}  // namespace
