/*
 * Checks the mapping from old offsets in a unit to new ones once ranges are replaced or dropped
 * and bytes are put in. A layout is built from edits in any order, sorts them, and then answers
 * where a DIE starts, where a subtree ends and how much the unit grows. Offsets are those of the
 * input throughout, so edits never have to allow for one another.
 */
#include "passes/UnitLayout.h"

#include <gtest/gtest.h>

namespace dwc {
namespace {

// The bytes from at up to, not including, end give way to length new ones, so the growth is length
// - (end - at): 19 bytes for 20 to 30 add 9.
UnitEdit replace(uint32_t at, uint32_t end, uint32_t length)
{
    return {at, end, length, 0, UnitEdit::REPLACE, 0};
}
UnitEdit drop(uint32_t at, uint32_t end)
{
    return {at, end, 0, 0, UnitEdit::DROP, -1};
}
// An empty range that puts in one byte; depth tells which chain of siblings the null entry closes.
UnitEdit null(uint32_t at, uint16_t depth)
{
    return {at, at, 1, depth, UnitEdit::NULL_ENTRY, -1};
}
// Also an empty range: length bytes of copied DIEs join the chain at depth, ahead of its null
// entry.
UnitEdit copies(uint32_t at, uint32_t length, uint16_t depth)
{
    return {at, at, length, depth, UnitEdit::COPIES, 1};
}

TEST(UnitLayoutTest, DiesAndSubtreeEndsFollowTheChanges)
{
    struct Query {
        uint32_t at;
        int depth;  // -1 asks where the DIE at the offset went
        uint32_t expected;
    };
    struct Case {
        const char* what;
        std::vector<UnitEdit> edits;  // in any order
        std::vector<Query> queries;
        int64_t growth;
    };
    // A subtree's end counts what is put in at its offset only for deeper chains. With a null
    // entry of depth 3, 10 bytes of copies and a null entry of depth 2 at 90, the end at depth 3
    // is 90, at depth 2 it is 91, and at depth 1 it is 91 + 10 + 1 = 102. A DIE's start counts
    // everything put in at its offset.
    const Case cases[] = {
        {"nothing changed", {}, {{11, -1, 11}, {40, 2, 40}}, 0},
        {"a DIE grew by 9: what starts at or after its end moves, the DIE itself does not",
         {replace(20, 30, 19)},
         {{20, -1, 20}, {30, -1, 39}, {30, 1, 39}, {50, -1, 59}},
         9},
        {"a left-out block: it stands where its children begin, its chain's null entry goes too",
         {drop(20, 26), drop(60, 61)},
         {{20, -1, 20}, {26, -1, 20}, {60, 2, 54}, {61, -1, 54}},
         -7},
        {"members added after a variable: its own subtree ends before them, the next DIE after them",
         {copies(40, 12, 2), replace(30, 40, 14)},
         {{40, 2, 44}, {40, -1, 56}, {40, 3, 44}},
         16},
        {"chains that ran to the unit's end: each subtree ends before its chain's null entry",
         {null(90, 1), null(90, 3), null(90, 2)},
         {{90, 3, 90}, {90, 2, 91}, {90, 1, 92}, {90, 0, 93}},
         3},
        {"members added where a chain ran out come before that chain's null entry, after deeper ones",
         {null(90, 2), copies(90, 10, 2), null(90, 3)},
         {{90, 3, 90}, {90, 2, 91}, {90, 1, 102}},
         12},
        {"far into a unit: the buckets count the edits before them",
         {replace(100, 110, 20), drop(5000, 5004), replace(70000, 70010, 11)},
         {{64, -1, 64}, {128, -1, 138}, {5004, -1, 5010}, {69999, -1, 70005}, {70010, -1, 70017}},
         7},
    };
    for (const Case& c : cases) {
        const UnitLayout layout(c.edits);
        for (const Query& q : c.queries) {
            const uint32_t got = q.depth < 0 ? layout.start(q.at) : layout.end(q.at, uint16_t(q.depth));
            EXPECT_EQ(got, q.expected) << c.what << ": offset " << q.at << " depth " << q.depth;
        }
        EXPECT_EQ(layout.growth(), c.growth) << c.what;
        // One edit is enough for moves() to be true.
        EXPECT_EQ(layout.moves(), !c.edits.empty()) << c.what;
        EXPECT_TRUE(layout.sound()) << c.what;
    }
}

// Ranges that overlap cannot be written over the input: the layout says so
// rather than take a range backwards.
TEST(UnitLayoutTest, RangesThatOverlapAreUnsound)
{
    // In turn: two ranges with one start, a range that begins inside another, copies put strictly
    // inside a replaced range, and a range whose end lies before its start.
    const std::vector<UnitEdit> cases[] = {
        {drop(20, 30), replace(20, 26, 9)},
        {drop(20, 30), replace(24, 40, 3)},
        {replace(10, 40, 3), copies(25, 4, 1)},
        {replace(30, 20, 3)},
    };
    for (const std::vector<UnitEdit>& edits : cases) EXPECT_FALSE(UnitLayout(edits).sound()) << edits.front().at;
}

TEST(UnitLayoutTest, WhatIsPutInComesBeforeARangeAtTheSameOffsetDeeperChainsFirst)
{
    const UnitLayout layout({drop(50, 51), null(50, 1), copies(50, 4, 1), null(50, 2)});
    std::vector<UnitEdit::Kind> order;
    std::vector<uint16_t> depths;
    for (const UnitEdit& edit : layout.edits()) {
        order.push_back(edit.kind);
        depths.push_back(edit.depth);
    }
    // The deeper null entry comes first, then the copies, then the null entry that closes their
    // own chain; the other way round the copies would fall outside it. The dropped range comes
    // last although its depth is 0.
    EXPECT_EQ(order, (std::vector<UnitEdit::Kind>{UnitEdit::NULL_ENTRY, UnitEdit::COPIES, UnitEdit::NULL_ENTRY,
                                                  UnitEdit::DROP}));
    EXPECT_EQ(depths, (std::vector<uint16_t>{2, 1, 1, 0}));
}

}  // namespace
}  // namespace dwc
