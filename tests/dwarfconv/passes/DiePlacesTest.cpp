#include "passes/DiePlaces.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace dwc {
namespace {

// Units that start and end inside words, span several or lie in one, beside
// neighbours whose DIEs share their first and last words: each DIE's place
// is its count among the unit's DIEs before it, whatever the neighbours hold.
TEST(DiePlacesTest, EachDieIsNumberedAmongItsUnitsAlone)
{
    struct Case {
        const char* what;
        uint32_t unitOffset;
        uint32_t size;
    } cases[] = {
        {"within one word", 5, 40},
        {"from a word's start to another's", 64, 128},
        {"from inside a word to inside a later one", 37, 300},
        {"to the last bit of a word", 10, 54},
        {"a single byte", 63, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // DIEs every third byte across the section, the unit's and its
        // neighbours'.
        std::vector<uint64_t> starts((c.unitOffset + c.size + 64 + 63) / 64 + 1);
        for (uint64_t bit = 0; bit < starts.size() * 64; bit += 3) starts[bit >> 6] |= uint64_t(1) << (bit & 63);
        const DiePlaces places(starts, c.unitOffset, c.size);
        uint32_t count = 0;
        for (uint32_t at = 0; at < c.size; ++at) {
            const uint64_t bit = uint64_t(c.unitOffset) + at;
            if (!(starts[bit >> 6] >> (bit & 63) & 1)) continue;
            EXPECT_EQ(places.of(at), count) << "at " << at;
            ++count;
        }
        EXPECT_EQ(places.count(), count);
    }
}

// A neighbour read later sets bits in a word the unit shares: the places
// stay.
TEST(DiePlacesTest, ANeighbourReadLaterMovesNoPlace)
{
    std::vector<uint64_t> starts(4);
    starts[1] = uint64_t(1) << 20 | uint64_t(1) << 40;  // the unit's DIEs at 84 and 104
    const DiePlaces places(starts, 80, 40);
    starts[1] |= uint64_t(1) << 3 | uint64_t(1) << 62;  // the units before and after it
    EXPECT_EQ(places.count(), 2u);
    EXPECT_EQ(places.of(4), 0u);
    EXPECT_EQ(places.of(24), 1u);
}

}  // namespace
}  // namespace dwc
