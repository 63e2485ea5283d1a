/*
 * Checks the clock arithmetic that turns a chip kind and a snapshot of clock registers into a
 * frequency in MHz, and the predicates that say which registers that arithmetic needs. Regs builds
 * the snapshot for both tests. The first test runs a table through UserIclkOf with a 16 MHz main
 * clock; the second asks NeedsHococr2 and NeedsOfs1 about the same kinds and sources.
 */
#include <gtest/gtest.h>

#include "firstgen/UserClock.h"

namespace {

using namespace firstgen;

constexpr uint32_t kHoco = 0x100, kPll = 0x400;

// The divider field belongs in the top byte of the first register, so 3 becomes 0x03000000, which
// divides by 8.
ClockRegs Regs(uint32_t dividerField, uint32_t source, uint32_t pllcr = 0, uint32_t hococr2 = 0, uint8_t ofs1 = 0)
{
    return {dividerField << 24, source, pllcr, hococr2, ofs1};
}

TEST(UserClockTest, ClockOfEveryKindAndSource)
{
    struct Case {
        const char* name;
        uint32_t kind;
        ClockRegs regs;
        float mhz;
    };
    const float main = 16.0f;
    // The multiplier is half of the field at bit 8 plus one: 19 gives x10, so 18 MHz / 2 x 10 is
    // 90. The low bits divide by kind: 2 means /3 for 0xC00 but /4 for 0x400. Bits 4 and 5 of OFS1
    // select the HOCO speed, so 0xCF counts as 00.
    const Case cases[] = {
        {"kind 0x1000, PLL x8 from 16 MHz, CPU /8", clk::kKind1000, Regs(3, kPll, 15u << 8), 16.0f},
        {"kind 0, PLL /2 x10, HOCO 18 MHz", clk::kKind0, Regs(0, kPll, 19u << 8 | 0x10 | 1, 1), 90.0f},
        {"kind 0xC00, PLL /3 x4", clk::kKindC00, Regs(1, kPll, 7u << 8 | 2), 16.0f / 3 * 4 / 2},
        {"kind 0xC00, PLL from HOCO setting 3", clk::kKindC00, Regs(0, kPll, 1u << 8 | 0x10, 3), 16.0f},
        {"kind 0, HOCO has no rule", clk::kKind0, Regs(0, kHoco), 0.0f},
        {"kind 0x400, HOCO setting 3", clk::kKind400, Regs(1, kHoco, 0, 3), 27.0f},
        {"kind 0x800, HOCO setting 3", clk::kKind800, Regs(0, kHoco, 0, 3), 64.0f},
        {"kind 0x800, HOCO other setting", clk::kKind800, Regs(2, kHoco, 0, 1), 8.0f},
        {"kind 0x1800, OFS1 00", clk::kKind1800, Regs(0, kHoco, 0, 3, 0x00), 64.0f},
        {"kind 0x1400, OFS1 00", clk::kKind1400, Regs(0, kHoco, 0, 3, 0xCF), 48.0f},
        {"kind 0x1400, OFS1 01", clk::kKind1400, Regs(0, kHoco, 0, 0, 0x10), 48.0f},
        {"kind 0x1400, OFS1 10", clk::kKind1400, Regs(1, kHoco, 0, 0, 0x20), 12.0f},
        {"kind 0x1800, OFS1 11", clk::kKind1800, Regs(0, kHoco, 0, 0, 0x30), 32.0f},
        {"kind 0x400, PLL /4 x12 from the main clock", clk::kKind400, Regs(0, kPll, 23u << 8 | 2), 48.0f},
        {"kind 0x800, PLL from HOCO 64 MHz", clk::kKind800, Regs(1, kPll, 3u << 8 | 0x4 | 1, 3), 32.0f},
        {"kind 0x400 ignores the HOCO bit", clk::kKind400, Regs(0, kPll, 1u << 8 | 0x4, 3), 16.0f},
        {"unknown divider field counts 1", clk::kKind1000, Regs(9, kPll, 1u << 8), 16.0f},
        {"unknown source", clk::kKind800, Regs(0, 0x200), 0.0f},
        {"unknown kind", 0x1C00, Regs(0, kPll, 1u << 8), 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(UserIclkOf(c.kind, c.regs, main), c.mhz);
    }
}

TEST(UserClockTest, OnlyTheRegistersTheRuleUsesAreRead)
{
    EXPECT_FALSE(NeedsHococr2(clk::kKind1400, Regs(0, kHoco)));
    EXPECT_TRUE(NeedsOfs1(clk::kKind1400, Regs(0, kHoco)));
    EXPECT_FALSE(NeedsOfs1(clk::kKind400, Regs(0, kHoco)));
    EXPECT_TRUE(NeedsHococr2(clk::kKind400, Regs(0, kHoco)));
    // The bit that feeds the PLL from the HOCO differs by kind: 0x4 here, 0x10 for kind 0x1000.
    EXPECT_TRUE(NeedsHococr2(clk::kKind800, Regs(0, kPll, 0x4)));
    EXPECT_FALSE(NeedsHococr2(clk::kKind400, Regs(0, kPll, 0x4)));
    EXPECT_TRUE(NeedsHococr2(clk::kKind1000, Regs(0, kPll, 0x10)));
    EXPECT_FALSE(NeedsHococr2(clk::kKind1000, Regs(0, kHoco)));
}

}  // namespace
