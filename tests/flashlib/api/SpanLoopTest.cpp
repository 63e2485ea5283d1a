/*
 * Tests ForEachSpan, which walks an address span in pieces of a given size and hands each to a
 * callback with its start, count and a flag for the last one. The span's end is inclusive, so 0x10
 * to 0x5F is 0x50 bytes, split into 0x40 and 0x10. At the top of the address space 0xFFFFFFC0 +
 * 0x40 wraps to 0 in 32 bits, and the walk must still stop.
 */
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "api/core/SpanLoop.h"

namespace {

using Piece = std::tuple<u32, u32, bool>;  // start, count, last

TEST(SpanLoopTest, SpansSplitIntoPieces)
{
    struct Case {
        const char* what;
        Address span;
        u32 pieceSize;
        std::vector<Piece> pieces;
    } cases[] = {
        {"one short piece", {0x100, 0x10F}, 0x40, {{0x100, 0x10, true}}},
        {"exact multiple", {0x0, 0x7F}, 0x40, {{0x0, 0x40, false}, {0x40, 0x40, true}}},
        {"shorter last piece", {0x10, 0x5F}, 0x40, {{0x10, 0x40, false}, {0x50, 0x10, true}}},
        {"single byte", {0x20, 0x20}, 0x40, {{0x20, 1, true}}},
        {"top of the address space", {0xFFFFFF80, 0xFFFFFFFF}, 0x40,
         {{0xFFFFFF80, 0x40, false}, {0xFFFFFFC0, 0x40, true}}},
    };
    for (const Case& c : cases) {
        std::vector<Piece> seen;
        const u32 result = ForEachSpan(c.span, c.pieceSize, [&](u32 start, u32 count, bool last) {
            seen.emplace_back(start, count, last);
            return 0u;
        });
        EXPECT_EQ(result, 0u) << c.what;
        EXPECT_EQ(seen, c.pieces) << c.what;
    }
}

// A nonzero result is returned at once, so the pieces at 0x80 and 0xC0 are never visited.
TEST(SpanLoopTest, TheFirstFailureEndsTheWalk)
{
    std::vector<u32> starts;
    const u32 result = ForEachSpan(Address{0, 0xFF}, 0x40, [&](u32 start, u32, bool) {
        starts.push_back(start);
        return start == 0x40 ? 7u : 0u;
    });
    EXPECT_EQ(result, 7u);
    EXPECT_EQ(starts, (std::vector<u32>{0x0, 0x40}));
}

}  // namespace
