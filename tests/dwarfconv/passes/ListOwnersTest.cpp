/*
 * Checks that judgeListOwners reduces the references of all units to one entry per list, sorted by
 * offset and marked as the maker's or not, and reports a list that both kinds of unit name.
 */
#include "passes/ListOwners.h"

#include <gtest/gtest.h>

namespace dwc {
namespace {

TEST(ListOwnersTest, AListTakesTheFormOfTheUnitsThatNameIt)
{
    struct Case {
        const char* what;
        std::vector<ListReference> references;
        std::vector<std::pair<uint32_t, bool>> lists;
        std::optional<ListOwnerConflict> conflict;
    };
    // A reference holds the list, the naming unit and whether that unit is the maker's. In the
    // last case 0x30 comes first in the input, but 0x10 is the lower offset and is reported, with
    // 0x40 rather than 0xc0 as the other unit.
    const Case cases[] = {
        {"no references", {}, {}, std::nullopt},
        {"one maker's list", {{0x10, 0, true}}, {{0x10, true}}, std::nullopt},
        {"each unit its own lists, named twice and out of order",
         {{0x20, 0x40, false}, {0x10, 0, true}, {0x20, 0x40, false}, {0x18, 0, true}},
         {{0x10, true}, {0x18, true}, {0x20, false}},
         std::nullopt},
        {"two lists named by both kinds: the first by offset is told",
         {{0x30, 0x80, false}, {0x30, 0, true}, {0x10, 0x40, false}, {0x10, 0, true}, {0x10, 0xc0, false}},
         {{0x10, true}, {0x30, true}},
         ListOwnerConflict{0x10, 0, 0x40}},
    };
    for (const Case& c : cases) {
        const ListOwners owners = judgeListOwners(c.references);
        std::vector<std::pair<uint32_t, bool>> lists;
        for (const ListOwner& owner : owners.lists) lists.emplace_back(owner.list, owner.maker);
        EXPECT_EQ(lists, c.lists) << c.what;
        // This must end the test on a mismatch, because the checks below dereference both
        // conflicts.
        ASSERT_EQ(owners.conflict.has_value(), c.conflict.has_value()) << c.what;
        if (c.conflict) {
            EXPECT_EQ(owners.conflict->list, c.conflict->list) << c.what;
            EXPECT_EQ(owners.conflict->makerUnit, c.conflict->makerUnit) << c.what;
            EXPECT_EQ(owners.conflict->otherUnit, c.conflict->otherUnit) << c.what;
        }
    }
}

}  // namespace
}  // namespace dwc
