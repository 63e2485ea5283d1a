/*
 * Runs the coverage functions against a simulated FPGA and checks the register values they leave
 * and the exact list of writes they make. The control register at 0x400130 is changed by reading
 * and writing back, so tests preset it with bits that must survive or must be dropped. The write
 * list is compared in order, which fixes the sequence of the clear procedures as well as their
 * values.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "emulib/debug/ocd/FpgaFixture.h"
#include "debug/CvFpga.h"

namespace {

using Writes = std::vector<std::pair<uint32_t, uint16_t>>;

class CoverageFpga : public FpgaFixture {};

// Every write of the coverage control clears bit 12, except the clear request.
TEST_F(CoverageFpga, ControlBitOperations)
{
    struct Case {
        const char* name;
        uint32_t (*op)(int32_t);
        int32_t on;
        uint16_t before, after;
    };
    // The off cases start from all ones, so a bit cleared by mistake would show: enable off drops
    // bits 12 and 0 and gives 0xEFFE. The on cases show that the function's own bit is set while
    // bit 12 goes.
    for (const Case& c : {Case{"enable on", SetFpgaCvEnable, 1, 0x1000, 0x0001},
                          Case{"enable off", SetFpgaCvEnable, 0, 0xFFFF, 0xEFFE},
                          Case{"temporary on", SetFpgaCvctl_Tmp, 1, 0x1000, 0x4000},
                          Case{"temporary off", SetFpgaCvctl_Tmp, 0, 0xFFFF, 0xAFFF},
                          Case{"second temporary on", SetFpgaCvctl_Tmp2, 1, 0x0000, 0x2000},
                          Case{"second temporary off", SetFpgaCvctl_Tmp2, 0, 0xFFFF, 0xCFFF}}) {
        SCOPED_TRACE(c.name);
        fpga.SetReg(0x400130, c.before);
        ASSERT_EQ(Run([&] { return c.op(c.on); }), 0u);
        EXPECT_EQ(fpga.Reg(0x400130), c.after);
    }
    fpga.SetReg(0x400130, 0x1000);
    ASSERT_EQ(Run([] { return SetFpgaCvctl_Cvclr(); }), 0u);
    // Bit 15 is added and bit 12 stays set, unlike in the cases above.
    EXPECT_EQ(fpga.Reg(0x400130), 0x9000);
}

TEST_F(CoverageFpga, BlocksSelectedByTheMask)
{
    const QMXORV_CVB_DATA blocks{{1, 0, 1, 1}, {0x00120000, 0x00340000, 0x0056FFFF, 0x00780000}};
    fpga.SetReg(0x400130, 0x10F0);
    ASSERT_EQ(Run([&] { return SetCVBBlk(0x6, &blocks); }), 0u);
    ASSERT_EQ(Run([&] { return SetCVBEnable(0x6, &blocks); }), 0u);
    // Mask 0x6 selects blocks 1 and 2, and their registers get the upper halves of the addresses.
    // In the control register bit 12 goes and block 1, whose enable is 0, loses bit 5: 0x10F0
    // becomes 0x00D0. Blocks 0 and 3 keep their enable bits whatever the structure says.
    EXPECT_EQ(fpga.writes, (Writes{{0x400144, 0x0034}, {0x400148, 0x0056}, {0x400130, 0x00D0}}));

    // The full flag of block n is bit 8 + n, so 0x0A00 marks blocks 1 and 3.
    fpga.SetReg(0x400130, 0x0A00);
    for (auto [number, full] : {std::pair{0, 0}, std::pair{1, 1}, std::pair{2, 0}, std::pair{3, 1}}) {
        const int block = number;  // a lambda may not capture a structured binding here
        int32_t flag = -1;
        ASSERT_EQ(Run([&] { return GetFpgaCVBF(block, &flag); }), 0u);
        EXPECT_EQ(flag, full) << block;
    }
}

TEST_F(CoverageFpga, FullClearInOrder)
{
    fpga.SetReg(0x400100, 0x3401);
    fpga.SetReg(0x400130, 0x70F1);
    const uint64_t start = clock.now;
    ASSERT_EQ(Run([] { return ClrCvFpgaReg(); }), 0u);
    // The clear has to let time pass; the simulated clock shows the wait without slowing the test.
    EXPECT_GE(clock.now - start, 100u);
    EXPECT_EQ(fpga.writes, (Writes{{0x400100, 0x0000},
                                   {0x400100, 0x0040},
                                   {0x400100, 0x3140},
                                   {0x400130, 0x00F0},
                                   {0x400130, 0x80F0},
                                   {0x400100, 0},
                                   {0x400102, 2},
                                   {0x400108, 0},
                                   {0x40010C, 0},
                                   {0x40010E, 0},
                                   {0x400128, 0},
                                   {0x40012A, 0},
                                   {0x40011C, 0},
                                   {0x400100, 0x10},
                                   {0x400140, 0},
                                   {0x400144, 0},
                                   {0x400148, 0},
                                   {0x40014C, 0},
                                   {0x400130, 0x8000},
                                   {0x400132, 0},
                                   {0x400134, 0},
                                   {0x40013A, 0},
                                   {0x40013C, 0}}));
}

TEST_F(CoverageFpga, DataClearAwaitsTheTraceControl)
{
    fpga.SetReg(0x400100, 0x0001);
    ASSERT_EQ(Run([] { return ClrCvData(); }), 0u);
    EXPECT_EQ(fpga.writes, (Writes{{0x40011C, 0}, {0x400100, 0x0011}}));
    // Bit 4 has gone although the list holds no write that clears it: the simulated FPGA drops it,
    // and that is what the function waits for.
    EXPECT_EQ(fpga.Reg(0x400100), 0x0001);
}

}  // namespace
