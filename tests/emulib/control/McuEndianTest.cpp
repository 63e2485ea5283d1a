#include <gtest/gtest.h>

#include "emulib/control/McuCtlFixture.h"
#include "mcu/McuMode.h"
#include "control/McuSfr.h"
#include "control/McuStatus.h"
#include "memory/SfrReg.h"

namespace {

class McuEndianTest : public McuCtlFixture {
protected:
    void TearDown() override { OverrideFwCtrlData(nullptr); }
    mcu::FwCtrlRecord fw{};
};

// With option-setting handling kind 1 the byte order is the low three bits
// of the start-up option word of the processor mode's start-up area, its
// first byte on the wire the least significant.
TEST_F(McuEndianTest, ByteOrderFromTheStartUpOptionWord)
{
    struct Case {
        const char* name;
        uint32_t processorMode;
        uint32_t address;
        uint8_t low;
        uint32_t order;
    };
    const Case cases[] = {
        {"single chip, little", pmode::kSingleChip, 0xFFFFFF80, 0xFF, 0},
        {"single chip, big", pmode::kSingleChip, 0xFFFFFF80, 0xF8, 1},
        {"single chip, no valid setting", pmode::kSingleChip, 0xFFFFFF80, 0x05, 3},
        {"user boot, little", pmode::kUserBoot, 0xFF7FFFF8, 0x07, 0},
    };
    fw[0] = 1;
    fw[mcu::fw::kMcuClass] = 2;
    OverrideFwCtrlData(&fw);
    SetFwCtrlData();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        McuModeSettings mode = GetMcuModeSettings();
        mode.processorMode = c.processorMode;
        SetMcuModeSettings(mode);
        sim.target.clear();
        // The word lies in the target least significant byte first; the other
        // area's word says the opposite.
        sim.target[c.address] = c.low;
        sim.target[c.address ^ 0x00800078] = uint8_t(c.low ^ 7);
        uint32_t order = 9;
        sim.log.clear();
        ASSERT_EQ(GetMcuEndian(&order), 0u);
        EXPECT_EQ(order, c.order);
        EXPECT_EQ(sim.Words().back(), 0x285C) << "the word comes through the direct read";
    }
}

// The processor-mode setting of an MCU class with a boot swap learns the
// swap's region size, which moves the start-up option word it is read from.
TEST_F(McuEndianTest, ProcessorModeSettingLearnsTheBootSwapSize)
{
    constexpr uint32_t kSwapSizeRegister = 0x007FC0A0;
    fw[0] = 1;
    fw[mcu::fw::kMcuClass] = 2;
    OverrideFwCtrlData(&fw);
    SetFwCtrlData();
    mcu::McuDefRecord def = GetMcuDefData();
    def[26] = kSwapSizeRegister;
    OverrideMcuDefData(&def);
    SetMcuDefData();
    // Region size 0x2000 (bits 14-15 01); the swap is active. The 16-bit
    // registers lie least significant byte first.
    sim.target[kSwapSizeRegister + 1] = 0x40;
    sim.target[0x007FC1D8] = 0xC0;
    sim.target[0x007FC1C0 + 1] = 0x01;
    setIdCodeResultState(1);
    ASSERT_EQ(DO_SetORVPMOD(pmode::kSingleChip, 0, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(GetBootSwapSize(), 0x2000u);
    sim.target[0xFFFFFF80 - 0x2000] = 0xF8;
    uint32_t order = 9;
    ASSERT_EQ(GetMcuEndian(&order), 0u);
    EXPECT_EQ(order, 1u) << "read below the swapped region";
    OverrideMcuDefData(nullptr);
    SetMcuDefData();
    InitMcuData_Sfr();
}

}  // namespace
