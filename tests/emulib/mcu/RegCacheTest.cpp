/*
 * Checks how newly given registers are merged into the cached sets and how the break table stays
 * sorted. A merge takes over only registers whose flag is set, and it keeps register 0 and the
 * stack pointer chosen by the status register equal, in whichever direction the change came.
 */
#include <gtest/gtest.h>

#include "mcu/BreakTable.h"
#include "mcu/RegCache.h"

namespace {

// Registers that are not listed keep flag 0 and therefore count as not given, even though their
// value reads 0.
QMXORV_REG2_DATA Given(std::initializer_list<std::pair<uint32_t, uint32_t>> regs)
{
    QMXORV_REG2_DATA r{};
    for (auto [i, v] : regs) {
        r.reg[i] = {1, v};
    }
    return r;
}

TEST(RegCache, SecondSetStackPointerMirroring)
{
    struct Case {
        const char* name;
        QMXORV_REG2_DATA cache;
        QMXORV_REG2_DATA given;
        uint8_t level;
        uint32_t index;
        uint32_t expected;
    };
    // Each pointer has its own value, so the result in register 0 tells which one was chosen. With
    // status bit 17 clear, level 2 takes register 17 because register 45 is 1, while level 1 takes
    // register 18.
    QMXORV_REG2_DATA sp{};
    sp.reg[19].value = 0x1900;
    sp.reg[18].value = 0x1800;
    sp.reg[17].value = 0x1700;
    sp.reg[45].value = 1;
    const Case cases[] = {
        {"status bit 17 selects register 19", sp, Given({{24, 1u << 17}}), 2, 0, 0x1900},
        {"level 2 chooses by register 45", sp, Given({{24, 0}}), 2, 0, 0x1700},
        {"level 1 uses register 18", sp, Given({{24, 0}}), 1, 0, 0x1800},
        {"register 0 goes into the chosen pointer", sp, Given({{0, 0xAA}}), 1, 18, 0xAA},
        {"level 1 ignores register 20", sp, Given({{20, 5}}), 1, 20, 0},
        {"level 2 stores register 20", sp, Given({{20, 5}}), 2, 20, 5},
        {"low 8 bits of register 33", sp, Given({{33, 0x1234}}), 2, 33, 0x34},
        {"register 49 is never set", sp, Given({{49, 7}}), 2, 49, 0},
    };
    for (const Case& c : cases) {
        QMXORV_REG2_DATA cache = c.cache;
        reg::MergeXReg2(c.given, cache, c.level, 1);
        EXPECT_EQ(cache.reg[c.index].value, c.expected) << c.name;
        EXPECT_EQ(cache.reg[c.index].flag, 0u) << c.name;
    }
}

TEST(RegCache, FirstSetStackPointerFollowsStatus)
{
    QMXORV_REG_DATA cache{}, given{};
    cache.value[17] = 0x17;
    given.flag[20] = 1;
    given.value[20] = 1u << 17;
    reg::MergeXReg(given, cache, 0);
    EXPECT_EQ(cache.value[0], 0x17u);
    // Status is not given again. The merge has to use the cached one, whose bit 17 is still set,
    // and so sends 0x99 on to register 17.
    given = QMXORV_REG_DATA{};
    given.flag[0] = 1;
    given.value[0] = 0x99;
    given.flag[28] = 1;
    given.value[28] = 0x1FF;
    reg::MergeXReg(given, cache, 0);
    EXPECT_EQ(cache.value[17], 0x99u);
    EXPECT_EQ(cache.value[28], 0u) << "core type 0 has no register 28";
}

TEST(BreakTable, InsertAndRemoveKeepOrderWithoutHoles)
{
    QMX_PB_DATA t{};
    for (uint32_t a : {0x3000u, 0x1000u, 0x2000u}) {
        // The code is derived from the address, 0x30 for 0x3000, which shows whether codes move
        // along with their addresses.
        ASSERT_TRUE(pb::Insert(t, a, uint8_t(a >> 8), pb::kSet));
    }
    EXPECT_EQ(t.address[0], 0x1000u);
    EXPECT_EQ(t.code[2], 0x30);
    uint8_t code = 0;
    uint32_t state = 0;
    ASSERT_TRUE(pb::Remove(t, 0x1000, &code, &state));
    EXPECT_EQ(code, 0x10);
    EXPECT_EQ(t.count, 2u);
    EXPECT_EQ(t.address[0], 0x2000u);
    // The entries close up after a removal and the slot that falls free at the end is cleared.
    EXPECT_EQ(t.address[2], 0u);
    EXPECT_FALSE(pb::Remove(t, 0x1000, &code, &state));
}

}  // namespace
