#include "passes/UnderscoreNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dwarfconv/support/CollidingNames.h"
#include "dwarfconv/support/Growth.h"

namespace dwc {
namespace {

TEST(UnderscoreNamesTest, ASymbolIsAnUnderscoreAndTheNameWhereverTheyLie)
{
    // Names short and long, each against symbols at two places that hold
    // the same bytes, and against symbols one byte off; a long name met
    // only after a symbol of its text was asked about.
    const std::string longName(100, 'r');
    const std::string symbols = "_rec|_rec|rec|_re|_recs|_" + longName + "|_" + longName + "|" + longName + "|_" +
                                longName.substr(1) + "s" + "|_" + longName + "x|_" + std::string(100, 'q');
    std::vector<std::string_view> at;
    for (size_t start = 0; start < symbols.size();) {
        const size_t end = std::min(symbols.find('|', start), symbols.size());
        at.push_back(std::string_view(symbols).substr(start, end - start));
        start = end + 1;
    }
    struct Case {
        std::string name;
        bool underscored[11];
    } cases[] = {
        {"rec", {true, true, false, false, false, false, false, false, false, false, false}},
        {longName, {false, false, false, false, false, true, true, false, false, false, false}},
        {std::string(100, 'q'), {false, false, false, false, false, false, false, false, false, false, true}},
    };
    UnderscoreNames names;
    // The symbols are asked about first with the first name; the names of
    // later cases are met after them.
    for (const Case& c : cases) {
        const UnderscoreNames::Name name = names.name(c.name);
        for (size_t k = 0; k < at.size(); ++k)
            EXPECT_EQ(names.underscored(at[k], name), c.underscored[k]) << c.name.substr(0, 8) << " against " << k;
    }
}

TEST(UnderscoreNamesTest, NamesOfOneStandardHashAreNumberedInTimeThatGrowsWithTheirCount)
{
    // Long names that the standard library's string hash gives one value,
    // each asked about against the symbol of "_" and the next name: each
    // text is numbered, and every answer is no.
    const std::vector<std::string> all = test::collidingNames(4 * 6000 + 1, std::string(48, 'n'), std::string(160, 's'));
    ASSERT_EQ(std::hash<std::string>()(all[0]), std::hash<std::string>()(all[1]));
    std::vector<std::string> symbols;
    for (size_t k = 0; k + 1 < all.size(); ++k) symbols.push_back("_" + all[k + 1]);
    const auto seconds = [&](uint32_t count) {
        return test::processorSeconds([&] {
            UnderscoreNames names;
            size_t underscored = 0;
            for (uint32_t k = 0; k < count; ++k) underscored += names.underscored(symbols[k], names.name(all[k]));
            EXPECT_EQ(underscored, 0u);
            EXPECT_TRUE(names.underscored(symbols[0], names.name(all[1])));
        });
    };
    EXPECT_TRUE(test::growsWithTheInput(seconds, 6000, test::SMALL_TIME_FLOOR));
}

}  // namespace
}  // namespace dwc
