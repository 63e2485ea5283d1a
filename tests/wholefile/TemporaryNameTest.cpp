#include "wholefile/TemporaryName.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint64_t kBits = 0x0123456789abcdef;

// Every name a target's temporary is tried under, from the whole name to
// the empty stem.
template <class Char>
std::vector<std::basic_string<Char>> Names(const std::basic_string<Char>& target)
{
    size_t stem = wholefile::kWholeComponent;
    std::vector<std::basic_string<Char>> names{wholefile::TemporaryName(target, kBits, stem)};
    while (wholefile::ShortenStem(target, &stem)) {
        names.push_back(wholefile::TemporaryName(target, kBits, stem));
    }
    return names;
}

// A temporary is named after its target with the bits drawn for it. Where
// the system takes no name that long, the target's name is cut to a stem by
// at least the suffix each time, never inside a character (UTF-8 or a
// double-byte code page on Linux, a surrogate pair on Windows), until
// nothing is left of it.
TEST(TemporaryName, TheTargetsNameCutToShorterStems)
{
    const std::string bits = ".~0123456789abcdef";
    ASSERT_EQ(bits.size(), wholefile::kTemporarySuffixLength);
    const std::string forty(40, 'n');
    struct Case {
        const char* name;
        std::string target;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"a short name", "r.rec", {"r.rec" + bits, bits}},
        {"a long name", forty, {forty + bits, forty.substr(0, 22) + bits, forty.substr(0, 4) + bits, bits}},
        {"a two-byte character at the cut", "abc\xC3\xA9" + std::string(17, 'x'),
         {"abc\xC3\xA9" + std::string(17, 'x') + bits, "abc" + bits, bits}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Names(c.target), c.names) << c.name;
    }
    const std::wstring wideBits(bits.begin(), bits.end());
    const std::wstring pair = L"abc\xD83D\xDE00" + std::wstring(17, L'x');
    EXPECT_EQ(Names(pair), (std::vector<std::wstring>{pair + wideBits, L"abc" + wideBits, wideBits}))
        << "a surrogate pair at the cut";
    EXPECT_EQ(wholefile::TemporaryName(std::string("t"), 0), "t.~0000000000000000");
    EXPECT_EQ(wholefile::TemporaryName(std::string("t"), UINT64_MAX), "t.~ffffffffffffffff");
}

}  // namespace
