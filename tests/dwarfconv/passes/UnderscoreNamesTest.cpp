#include "passes/UnderscoreNames.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace dwc
