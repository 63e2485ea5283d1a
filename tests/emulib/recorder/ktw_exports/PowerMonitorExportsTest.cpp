#include <gtest/gtest.h>

#include <array>
#include <map>

#include "emulib/recorder/ktw_exports/FacilityFixture.h"
#include "recorder/FacilityRegs.h"
#include "recorder/Triggers.h"

namespace {

constexpr uint32_t kPowerControl = 0x07001580;

class PowerMonitor : public FacilitySession {
protected:
    void SetUp() override
    {
        FacilitySession::SetUp();
        ASSERT_EQ(KTWQYN_SetQynSwitch(1), 0u);
        ASSERT_EQ(QMXVeskaCmd_EXTPWR2(2, 33), 0u);
        const KtwQynConfiguration configuration{1, 0, 0, 0, 0, 0, 0x8000};
        ASSERT_EQ(KTWQYN_SetQynConfiguration(&configuration), 0u);
#ifndef _WIN32
        qmx::SetShimClock(&clock);
#endif
    }

#ifndef _WIN32
    // The Windows build waits on the system's clock, which a test cannot move.
    WaitClock clock;
#endif
};

}  // namespace

TEST_F(PowerMonitor, SetGetAndClearInTheirOrder)
{
    KtwQynPowerMonitor got{};
    EXPECT_EQ(KTWQYN_GetPowerMonitor(&got), 1u);
    EXPECT_EQ(Code(), 0x40518u);
    const KtwQynPowerMonitor set{4, 0, 0, 0x11223344, 0x5566, 0x7788};
    ASSERT_EQ(KTWQYN_SetPowerMonitor(&set), 0u);
    ASSERT_EQ(KTWQYN_GetPowerMonitor(&got), 0u);
    EXPECT_EQ(std::memcmp(&got, &set, sizeof set), 0);

    KtwQynPowerEvent event{3, 10, 200, 0, 1};
    ASSERT_EQ(KTWQYN_SetPowerMonitorEvent(&event), 0u);
    EXPECT_EQ(recorder::KtwQyn_GetTrigger(11).enabled, 1u);
    EXPECT_EQ(recorder::KtwQyn_GetTrigger(11).type, recorder::kPulseType);
    EXPECT_EQ(recorder::KtwQyn_GetTrigger(10).enabled, 0u);
    EXPECT_EQ(KTWQYN_ClrPowerMonitor(), 1u);
    EXPECT_EQ(Code(), 0x4050Au) << "the event still needs the monitor";
    ASSERT_EQ(KTWQYN_ClrPowerMonitorEvent(), 0u);
    EXPECT_EQ(recorder::KtwQyn_GetTrigger(11).enabled, 0u);
    const KtwQynConfiguration without{1, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(KTWQYN_SetQynConfiguration(&without), 1u);
    EXPECT_EQ(Code(), 0x40516u) << "the set power monitor keeps its function";
    ASSERT_EQ(KTWQYN_ClrPowerMonitor(), 0u);
    EXPECT_EQ(KTWQYN_GetPowerMonitor(&got), 1u);
    EXPECT_EQ(Code(), 0x40518u);
}

TEST_F(PowerMonitor, RefusedArgumentsAndStates)
{
    const KtwQynPowerEvent equal{0, 100, 100, 0, 1};
    EXPECT_EQ(KTWQYN_SetPowerMonitorEvent(&equal), 1u);
    EXPECT_EQ(Code(), 0x100u);
    const KtwQynPowerEvent noB{5, 0, 100, 0, 0};
    EXPECT_EQ(KTWQYN_SetPowerMonitorEvent(&noB), 1u);
    EXPECT_EQ(Code(), 0x100u);
    const KtwQynPowerEvent fine{1, 0, 100, 0, 1};
    EXPECT_EQ(KTWQYN_SetPowerMonitorEvent(&fine), 1u);
    EXPECT_EQ(Code(), 0x40518u) << "no power monitor yet";

    const KtwQynPowerMonitor badRange{11, 0, 0, 0, 0, 0xFFFF};
    EXPECT_EQ(KTWQYN_SetPowerMonitor(&badRange), 1u);
    EXPECT_EQ(Code(), 0x100u);
    const KtwQynPowerMonitor onTrigger{0, 1, 0x3, 0, 0, 0xFFFF};
    EXPECT_EQ(KTWQYN_SetPowerMonitor(&onTrigger), 1u);
    EXPECT_EQ(Code(), 0x40508u) << "the starting trigger must be one";

    // The level event takes trigger 10; a pulse-kind event gives it up while
    // a level action still uses it.
    const KtwQynPowerMonitor plain{};
    ASSERT_EQ(KTWQYN_SetPowerMonitor(&plain), 0u);
    ASSERT_EQ(KTWQYN_SetPowerMonitorEvent(&fine), 0u);
    recorder::KtwQyn_SetAction(3, recorder::kLevelType, uint64_t(1) << 10);
    const KtwQynPowerEvent pulse{3, 0, 100, 0, 1};
    EXPECT_EQ(KTWQYN_SetPowerMonitorEvent(&pulse), 1u);
    EXPECT_EQ(Code(), 0x4050Bu);
    KtwQynPowerEvent got{};
    ASSERT_EQ(KTWQYN_GetPowerMonitorEvent(&got), 0u);
    EXPECT_EQ(got.kind, 1u) << "a refused call changes nothing";

    const KtwQynConfiguration without{1, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(QMXMCUCmd_CLR(), 0u);
    ASSERT_EQ(KTWQYN_SetQynSwitch(1), 0u);
    ASSERT_EQ(KTWQYN_SetQynConfiguration(&without), 0u);
    EXPECT_EQ(KTWQYN_SetPowerMonitor(&plain), 1u);
    EXPECT_EQ(Code(), 0x40517u);
}

TEST_F(PowerMonitor, RunStartCalibratesAndProgramsTheMonitor)
{
    // Current sampling may start on trigger 3, a level trigger, not on 11.
    const KtwQynPowerMonitor onEleven{4, 1, 0x800, 0, 0, 0xFFFF};
    EXPECT_EQ(KTWQYN_SetPowerMonitor(&onEleven), 1u);
    EXPECT_EQ(Code(), 0x40535u);
    recorder::KtwQyn_EnableTrigger(3, recorder::kLevelType);
    const KtwQynPowerMonitor onThree{4, 1, 0x8, 0, 0, 0xFFFF};
    ASSERT_EQ(KTWQYN_SetPowerMonitor(&onThree), 0u);
    EXPECT_EQ(recorder::KtwQyn_GetTrigger(3).users, 0x100u);
    const KtwQynPowerEvent event{1, 100, 1000, 7, 9};
    ASSERT_EQ(KTWQYN_SetPowerMonitorEvent(&event), 0u);

    facility.SetReg(kPowerControl, 0x80000000);  // every conversion done at once
    for (uint32_t i = 0; i < 4; ++i) {
        facility.SetReg(0x07001590 + 4 * i, 3000);
    }
    facility.SetReg(0x070015D8, 0xF000F000);
    facility.SetReg(0x070015D4, 0xFF);
    ASSERT_EQ(QMXMCUCmd_GO(1, 0), 0u);
    // Divider 149 for range 4, input select 0x4000 from the calibration,
    // bits 0, 1, 2 and 30; done stays as the converter left it.
    EXPECT_EQ(facility.Reg(kPowerControl), 0x80000000u | 0x40000000u | (149u << 16) | 0x4000u | 0x7u);
    EXPECT_EQ(facility.Reg(0x070015D4), 1u);
    // A1 = A2 gives gain 1; the target does not ask for calibrated values,
    // so the thresholds use the plain conversion: 1000 / 80.566 + 0.5 and 10000 / 80.566 + 0.5.
    EXPECT_EQ(facility.Reg(0x070015D8), 0xF000F000u | 124u << 16 | 12u);
    EXPECT_EQ(facility.Reg(0x070015DC), 0x00070009u);
    EXPECT_EQ(facility.Reg(0x070015D0) & 0x3, 0x3u);
    EXPECT_EQ(facility.Reg(0x07001000) & 0x10, 0u);
}

// The calibration at each run start, for a target that asks for calibrated
// values: the mean of the four result registers at either end of the
// converter gives the gain, the supply voltage the offset. A conversion that
// never completes holds no go: the wait gives up and the result registers
// count as they are. Readings before the first calibration use the plain
// conversion.
TEST_F(PowerMonitor, RunStartCalibrationFromTheFourResults)
{
    RamOnlyRecords records = RamOnlyTarget(ram);
    records.info[772] = 1;
    SetRecords(records);
    const KtwQynPowerMonitor set{};
    ASSERT_EQ(KTWQYN_SetPowerMonitor(&set), 0u);
    const KtwQynPowerEvent event{1, 20000, 60000, 0, 1};
    ASSERT_EQ(KTWQYN_SetPowerMonitorEvent(&event), 0u);
    // Before any run: 20000 x 10 / 80.566 + 0.5, the upper one cut to 12 bits.
    uint32_t first = 0, second = 0;
    ASSERT_EQ(recorder::KtwQyn_WriteReg(0x070015E8, 0x00640064), 0u);
    ASSERT_EQ(KTWQYN_GetPowerMonitorDataRange(&first, &second), 0u);
    EXPECT_EQ(first, 8056u) << "the plain conversion";

    facility.InstallConverter();
    facility.SetReg(0x0700120C, 0x80000000);  // a stop finds nothing to drain
    struct Run {
        const char* name;
        std::map<uint32_t, std::array<uint32_t, 4>> conversions;
        uint32_t waiting;  // conversions that never complete
        uint32_t lower, upper;
    };
    // Select 0 averages 1200 and select 0xC000 250: gain 2468 / 950, offset
    // 54 at 3.3 V. The first register alone would give 969 and 2796, the
    // last 1174 and 3413, the averages swapped a negative gain and 0 and 0.
    // Averages that agree give gain 1: 20000 x 10 / 10^6 x 10 / 3.3 x 4096
    // / 0.973 + 54, and the upper one cut to 12 bits.
    const std::map<uint32_t, std::array<uint32_t, 4>> measured{
        {0x0000, {1000, 1100, 1200, 1500}}, {0xC000, {100, 200, 300, 400}}, {0x4000, {9, 9, 9, 9}}};
    const Run runs[] = {
        {"never done: the registers hold 0", {}, 5, 2606, 0xFFF},
        {"measured", measured, 0, 1020, 2950},
        {"the last conversion never completes", {{0x0000, measured.at(0)}, {0xC000, measured.at(0xC000)}}, 1, 1020,
         2950},
        {"select 0xC000 never completes: its results are select 0's",
         {{0x0000, measured.at(0)}, {0x4000, measured.at(0x4000)}}, 2, 2606, 0xFFF},
    };
    for (const Run& run : runs) {
        facility.conversions = run.conversions;
        sim.log.clear();
#ifndef _WIN32
        clock.sleeps = 0;
#endif
        ASSERT_EQ(QMXMCUCmd_GO(1, 0), 0u) << run.name;
        EXPECT_EQ(Count(0x2830), 1u) << run.name << ": the target was started";
        const uint32_t thresholds = facility.Reg(0x070015D8);
        EXPECT_EQ(thresholds & 0xFFF, run.lower) << run.name;
        EXPECT_EQ(thresholds >> 16 & 0xFFF, run.upper) << run.name;
#ifndef _WIN32
        EXPECT_EQ(clock.sleeps, 10 * run.waiting) << run.name << ": ten polls a millisecond apart for each";
#endif
        ASSERT_EQ(QMXMCUCmd_STOP(), 0u);
    }
}

TEST_F(PowerMonitor, DataRange)
{
    struct Case {
        uint32_t reg;
        uint32_t first, second;
    };
    const Case cases[] = {{0xFFF, 0, 0}, {0x00000FFF | 0x0FFF0000, 329919, 329919}, {0x00640001, 80, 8056}};
    for (const Case& c : cases) {
        facility.SetReg(0x070015E8, c.reg);
        uint32_t first = 9, second = 9;
        ASSERT_EQ(KTWQYN_GetPowerMonitorDataRange(&first, &second), 0u);
        EXPECT_EQ(first, c.first) << std::hex << c.reg;
        EXPECT_EQ(second, c.second) << std::hex << c.reg;
    }
    // A missing output is refused like every getter's; the one given reads 0.
    for (const bool firstMissing : {true, false}) {
        uint32_t given = 9;
        EXPECT_EQ(firstMissing ? KTWQYN_GetPowerMonitorDataRange(nullptr, &given)
                               : KTWQYN_GetPowerMonitorDataRange(&given, nullptr),
                  1u);
        EXPECT_EQ(Code(), 0x100u) << firstMissing;
        EXPECT_EQ(given, 0u) << firstMissing;
    }
}

TEST_F(PowerMonitor, TheSupplyStaysAsItIsWhileCurrentIsMeasured)
{
    const KtwQynPowerMonitor set{};
    ASSERT_EQ(KTWQYN_SetPowerMonitor(&set), 0u);
    facility.SetReg(kPowerControl, 0x80000000);
    ASSERT_EQ(QMXMCUCmd_GO(1, 0), 0u);
    EXPECT_EQ(QMXVeskaCmd_EXTPWR2(2, 50), 0x010A0001u) << "another voltage";
    EXPECT_EQ(QMXVeskaCmd_EXTPWR2(1, 33), 0x010A0001u) << "another mode";
    EXPECT_NE(QMXVeskaCmd_EXTPWR2(2, 33), 0x010A0001u) << "the setting in force";
    ASSERT_EQ(QMXMCUCmd_STOP(), 0u);
    EXPECT_NE(QMXVeskaCmd_EXTPWR2(2, 50), 0x010A0001u) << "stopped, the supply may change";
}
