#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "api/core/Types.h"
#include "image/PageArena.h"

namespace {

// Pieces of odd sizes over several regions, the first one ending in the
// middle of a piece: each is aligned, zeroed and apart from all others.
TEST(PageArenaTest, PiecesAcrossRegionsAreAlignedZeroedAndApart)
{
    PageArena arena;
    struct Piece {
        u8* at;
        size_t size;
    };
    std::vector<Piece> pieces;
    size_t total = 0;
    for (size_t i = 0; total < PageArena::FIRST_REGION + 2 * PageArena::REGION + 12345; ++i) {
        const size_t size = 1 + (i * 7919) % 5000;
        u8* at = static_cast<u8*>(arena.Allocate(size));
        ASSERT_EQ(reinterpret_cast<uintptr_t>(at) % PageArena::ALIGNMENT, 0u);
        for (size_t k = 0; k < size; ++k) ASSERT_EQ(at[k], 0) << i;
        std::memset(at, static_cast<int>(i % 251) + 1, size);
        pieces.push_back({at, size});
        total += size;
    }
    // A piece as large as the first region fits a fresh region whole.
    u8* large = static_cast<u8*>(arena.Allocate(PageArena::FIRST_REGION));
    std::memset(large, 0xEE, PageArena::FIRST_REGION);
    for (size_t i = 0; i < pieces.size(); ++i) {
        const u8 mark = static_cast<u8>(i % 251 + 1);
        for (size_t k = 0; k < pieces[i].size; ++k) ASSERT_EQ(pieces[i].at[k], mark) << i;
    }
}

}  // namespace
