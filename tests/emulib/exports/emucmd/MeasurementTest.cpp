/*
 * Checks the measurement functions by the registers they read and change in the simulator's
 * emulator memory. Each test sets registers with SetReg, calls one function directly and looks at
 * its outputs or at Reg. The control register is shared by clock selection, flag and clear, so
 * each change must leave the other bits as they were.
 */
#include <algorithm>

#include "emulib/link/LinkFixture.h"
#include "link/EmlMeasure.h"
#include "sim/emu/EmuCmdSim.h"

namespace {

// The counter's FPGA registers in the simulator's emulator memory, most
// significant byte first.
class MeasurementTest : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        sim.type = 2;
        rows.Install(sim);
    }
    void SetReg(uint32_t address, uint16_t value)
    {
        sim.memory[address] = uint8_t(value >> 8);
        sim.memory[address + 1] = uint8_t(value);
    }
    uint16_t Reg(uint32_t address) { return uint16_t(sim.memory[address] << 8 | sim.memory[address + 1]); }
    emusim::EmuCmdSim rows;
};

TEST_F(MeasurementTest, ClockSelectorReplacesBitsEightToElevenOnly)
{
    // The register is read with 0x28D0 and written back with 0x28D2. Only the digit 4 becomes 3,
    // so 0xF4A7 turns into 0xF3A7.
    SetReg(kMeasureControl, 0xF4A7);
    ASSERT_EQ(DO_SetEMLMECLK(3), 0u);
    EXPECT_EQ(Reg(kMeasureControl), 0xF3A7);
    EXPECT_EQ(sim.Words(), (std::vector<uint16_t>{0x28D0, 0x28D2}));
}

TEST_F(MeasurementTest, CountAndFlagComeFromTheThreeRegisters)
{
    // Bit 1 of the control register is reported as a flag of 1, not as 2.
    SetReg(kMeasureControl, 0x0002);
    SetReg(kMeasureCountHigh, 0x1234);
    SetReg(kMeasureCountLow, 0xABCD);
    uint32_t count = 0;
    uint8_t flag = 0;
    unsigned long tick = 1;
    ASSERT_EQ(DO_GetEMLMED(&count, &flag, &tick), 0u);
    EXPECT_EQ(count, 0x1234ABCDu);
    EXPECT_EQ(flag, 1);

    sim.faults[0x28D0].status = 0x0300;
    count = 7;
    EXPECT_EQ(DO_GetEMLMED(&count, &flag, &tick), 0x02000000u);
    EXPECT_EQ(count, 7u) << "a failing read leaves the count";
}

TEST_F(MeasurementTest, ClearTakesBitTwoAndSetsBitOne)
{
    // 0x0F05 loses 0x04 and gains 0x02, which makes 0x0F03.
    SetReg(kMeasureControl, 0x0F05);
    ASSERT_EQ(DO_ClrEMLMED(), 0u);
    EXPECT_EQ(Reg(kMeasureControl), 0x0F03);
}

TEST_F(MeasurementTest, FifoReadOutIsTheReplysWholeBlock)
{
    for (size_t i = 0; i < rows.d0Fifo.size(); ++i) {
        rows.d0Fifo[i] = uint8_t(i * 3);
    }
    // One byte more than the block, to show a copy that runs too far.
    std::vector<uint8_t> buffer(kD0FifoBytes + 1, 0xEE);
    ASSERT_EQ(DO_DurraGetD0FIFO(buffer.data()), 0u);
    EXPECT_TRUE(std::equal(rows.d0Fifo.begin(), rows.d0Fifo.end(), buffer.begin()));
    EXPECT_EQ(buffer.back(), 0xEE);
}

}  // namespace
