/*
 * Fills a DieStore to sizes on both sides of its chunk edges and checks that a node's address
 * never changes as the store grows. Indexing and forEach must both lead to the addresses noted
 * while adding, in order of insertion, and a cleared store must be usable again.
 */
#include "passes/DieStore.h"

#include <gtest/gtest.h>

#include <vector>

namespace dwc {
namespace {

// Sizes around the edges of the growing chunks (1, 3, 7, ... 255 nodes) and
// of the largest ones after them (511, 767, ...), and well past them.
TEST(DieStoreTest, NodesStayWhereTheyAreAndAreFoundByIndexAndInOrder)
{
    for (size_t count : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(4), size_t(7), size_t(8), size_t(12),
                         size_t(13), size_t(254), size_t(255), size_t(256), size_t(511), size_t(512), size_t(767),
                         size_t(768), size_t(5000)}) {
        DieStore store;
        std::vector<const DieNode*> where;
        for (size_t i = 0; i < count; ++i) {
            // Both ways of adding take turns, and each must return the stored node itself, since
            // its address is kept for the comparisons below.
            DieNode& node = i % 2 ? store.add() : store.emplace_back(DieNode{});
            node.inputOffset = int32_t(i);
            where.push_back(&node);
        }
        ASSERT_EQ(store.size(), count);
        std::vector<size_t> visited;
        store.forEach([&](size_t index, const DieNode& node) {
            EXPECT_EQ(&node, where[index]) << count << " " << index;
            visited.push_back(index);
        });
        // Stops here on a wrong count, as the loop below reads visited up to count.
        ASSERT_EQ(visited.size(), count);
        for (size_t i = 0; i < count; ++i) {
            EXPECT_EQ(visited[i], i);
            EXPECT_EQ(&store[i], where[i]) << count << " " << i;
            EXPECT_EQ(store[i].inputOffset, int32_t(i));
        }
        // Emptied, it starts again from a small chunk.
        store.clear();
        EXPECT_EQ(store.size(), 0u);
        store.add().inputOffset = 7;
        EXPECT_EQ(store[0].inputOffset, 7);
        // Just the new node may be visited; nodes left from before clear() would raise the count.
        size_t after = 0;
        store.forEach([&](size_t, const DieNode&) { ++after; });
        EXPECT_EQ(after, 1u);
    }
}

}  // namespace
}  // namespace dwc
