/*
 * Checks the lists of baud rates on offer, their extremes and the choice of a default rate. An
 * empty list gives 0 for the extremes and for the default, so callers have to treat 0 as no rate.
 */
#include <gtest/gtest.h>

#include "api/core/BaudrateList.h"

namespace {

TEST(BaudrateListTest, Lists)
{
    EXPECT_EQ(GetCOMBaudrateList(false), (std::vector<u32>{9600, 19200, 38400, 57600, 115200}));
    EXPECT_EQ(GetCOMBaudrateList(true).size(), 8u);
    EXPECT_EQ(GetCOMBaudrateList(true).back(), 921600u);
    EXPECT_EQ(GetSWDBaudrateList(100).back(), 25000000u);
    EXPECT_EQ(GetSWDBaudrateList(100)[3], 12500000u);
    EXPECT_EQ(GetSWDBaudrateList(1).back(), 24000000u);
    EXPECT_EQ(GetSWDBaudrateList(1).size(), 7u);
    EXPECT_EQ(GetMaxBaudrate({}), 0u);
    EXPECT_EQ(GetMinBaudrate({}), 0u);
    EXPECT_EQ(GetMaxBaudrate({20000000, 9600}), 20000000u);
    EXPECT_EQ(GetMinBaudrate({20000000, 9600}), 9600u);
}

TEST(BaudrateListTest, DefaultRate)
{
    // A limit of 0 means no limit. Without `top` the five-rate list then gives 57600 rather than
    // 115200, but a lone 9600 is still chosen. A limit below all the rates gives 0.
    struct Case {
        std::vector<u32> list;
        u32 limit;
        bool top;
        u32 expected;
    } cases[] = {
        {GetCOMBaudrateList(false), 0, false, 57600},
        {GetCOMBaudrateList(false), 115200, true, 115200},
        {GetCOMBaudrateList(true), 115200, false, 115200},
        {{9600}, 4800, false, 0},
        {{9600}, 0, false, 9600},
        {{20000000, 9600}, 0, false, 9600},
        {GetSWDBaudrateList(100), 12500000, true, 12500000},
        {{}, 0, true, 0},
        {{19200, 38400}, 9600, true, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetDefaultBaudrate(c.list, c.limit, c.top), c.expected);
    }
}

}  // namespace
