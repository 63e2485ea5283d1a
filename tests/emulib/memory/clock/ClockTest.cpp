/*
 * Feeds register values and a main clock frequency straight to CalcMramClock, IclkOf and FclkOf,
 * with no emulator behind them, and compares the clocks they compute with worked ones. Each test
 * walks a table and names the failing row through SCOPED_TRACE.
 */
#include <gtest/gtest.h>

#include "memory/MemWait.h"
#include "memory/MramClock.h"

namespace {

constexpr uint32_t kRefused = 0x01030140;

// PLL control: multiplier field, divider bits, fraction bits, oscillator input.
constexpr uint32_t Pll(uint32_t multiplierField, uint32_t divider, uint32_t fraction = 0, bool hoco = false)
{
    // Multiplier field and divider bits hold their value minus one: Pll(99, 1) is 99 << 8 | 1 =
    // 0x6301, which divides by 2 and multiplies by 100.
    return multiplierField << 8 | fraction << 6 | (hoco ? 0x10u : 0u) | divider;
}

TEST(MramClock, SettingsTheSequencerAccepts)
{
    struct Case {
        const char* what;
        MramClockRegs regs;
        float mainClock;
        MramClockPlan plan;
    };
    // Clocks come out in whole MHz, rounded up: 150.2 becomes 151 and is refused, 150 passes. In
    // the second row 16 / 2 x 100 / 2 gives 400, and the top nibble 2 of the divider word takes
    // MRP to 400 / 4 = 100.
    const Case cases[] = {
        {"oscillator at 32 MHz, dividers 1", {0, 0, 0, 0, 0, 4}, 0, {0, 32, 32, 32}},
        {"PLL 16 MHz / 2 x 100 / 2, MRI divider 2", {5, 0x21000000, 0x1000, Pll(99, 1), 1, 0}, 16, {0, 400, 200, 100}},
        {"the same with MRP divider 2: MRP too fast", {5, 0x11000000, 0x1000, Pll(99, 1), 1, 0}, 16,
         {kRefused, 400, 200, 200}},
        {"PLL multiplier 39", {5, 0, 0, Pll(38, 0), 0, 0}, 4, {kRefused, 0, 0, 0}},
        {"PLL multiplier 40", {5, 0, 0, Pll(39, 0), 1, 0}, 4, {0, 80, 80, 80}},
        {"main clock 151 MHz: MRP too fast", {3, 0, 0, 0, 0, 0}, 150.2f, {kRefused, 151, 151, 151}},
        {"main clock 150 MHz", {3, 0, 0, 0, 0, 0}, 150, {0, 150, 150, 150}},
        {"source select 2", {2, 0, 0, 0, 0, 0}, 16, {kRefused, 0, 0, 0}},
        {"divider 1 not a multiple of divider 4", {0, 0x01000000, 0x2000, 0, 0, 0}, 0, {kRefused, 16, 4, 16}},
        {"PLL 16 MHz / 4 x 40.33 rounds up", {5, 0x10000000, 0, Pll(39, 3, 1, true), 0, 0}, 0, {0, 162, 162, 81}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MramClockPlan got = CalcMramClock(c.regs, c.mainClock);
        EXPECT_EQ(got.result, c.plan.result);
        // A source of 0 marks a row where only the result code is compared.
        if (c.plan.source != 0) {
            EXPECT_EQ(got.source, c.plan.source);
            EXPECT_EQ(got.mri, c.plan.mri);
            EXPECT_EQ(got.mrp, c.plan.mrp);
        }
    }
}

TEST(MemWaitClock, CpuClockOfThePll)
{
    struct Case {
        const char* what;
        IclkRegs regs;
        float mainClock;
        float mhz;
    };
    // The second row runs 24 / 2 x 20 / 2 = 120 and the CPU divider 4 leaves 30 MHz. A clock not
    // taken from the PLL is reported as 0.
    const Case cases[] = {
        {"x10 from 24 MHz, output divider 2", {0, 5, 1, Pll(9, 0)}, 24, 120},
        {"input divider 2, CPU divider 4", {0x02000000, 5, 1, Pll(19, 1)}, 24, 30},
        {"from the 48 MHz oscillator", {0, 5, 3, Pll(9, 0, 0, true), 7}, 0, 120},
        {"not running from the PLL", {0, 0, 1, Pll(9, 0)}, 24, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FLOAT_EQ(IclkOf(c.regs, c.mainClock), c.mhz);
    }
}

TEST(MemWaitClock, DataFlashClockValue)
{
    struct Case {
        const char* what;
        FclkRegs regs;
        float mainClock;
        bool known;
        uint8_t value;
    };
    // The value is the clock in MHz plus one. The multiplier field counts in halves here: 15 means
    // (15 + 1) / 2 = 8, so 12 x 8 + 1 = 97.
    const Case cases[] = {
        {"oscillator 16 MHz, divider 2", {0x10000000, 0x0100, 0, 16}, 0, true, 9},
        {"main clock 12 MHz, divider 1", {0, 0x0200, 0, 0}, 12, true, 13},
        {"PLL 12 MHz x 8", {0, 0x0400, 15u << 8, 0}, 12, true, 97},
        {"unknown source 5", {0, 0x0500, 0, 0}, 12, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t value = 0;
        EXPECT_EQ(FclkOf(c.regs, c.mainClock, &value), c.known);
        if (c.known) {
            EXPECT_EQ(value, c.value);
        }
    }
}

}  // namespace
