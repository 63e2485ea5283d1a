#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "emulib/control/McuCtlFixture.h"
#include "mcu/WorkProgram.h"
#include "memory/MemWrite.h"

namespace {

using SystemResetTest = McuCtlFixture;

constexpr uint32_t kWork = McuCtlFixture::kRam + 0x1000;

// Whether anything was written into the work area (the resets also rewrite
// the on-chip debug registers, which lie elsewhere).
bool WorkAreaWritten(const std::map<uint32_t, uint8_t>& target)
{
    auto first = target.lower_bound(kWork);
    return first != target.end() && first->first < kWork + 0x1000;
}
constexpr uint8_t kUntouched = 0xEE;

uint32_t Le32At(emusim::EmuSim& sim, uint32_t at)
{
    return uint32_t(sim.target[at]) | sim.target[at + 1] << 8 | sim.target[at + 2] << 16 |
           uint32_t(sim.target[at + 3]) << 24;
}

// The system reset wipes target RAM; the work program the settings call for
// goes back into its range of the work area, patched for this work area.
TEST_F(SystemResetTest, WorkProgramIsWrittenAgainAfterTheReset)
{
    struct Case {
        const char* name;
        uint32_t flags;
        uint32_t fpuKind;
        uint32_t first;  // written range, first and last offset in the work area
        uint32_t last;
        uint32_t areaPatch;  // offset of the work-area-end patch in the program
        uint32_t areaValue;
    };
    const Case cases[] = {
        {"standard program", srm::kFunction1, 0, 132, 559, 404, kWork + 556},
        {"second function alone", srm::kFunction2, 1, 132, 559, 404, kWork + 556},
        {"double-precision core", srm::kFunction1 | srm::kFunction2, 2, 296, 1279, 964, kWork + 1276},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.target.clear();
        for (uint32_t i = 0; i < 1400; ++i) {
            sim.target[kWork + i] = kUntouched;
        }
        KeepInfo(mcu::info::kFpuKind, c.fpuKind);
        SetSrmData(QMX_SRM_DATA{c.flags | srm::kMonitorPoint, 0x80001234, 0x80005678, 0, 0, 0, kWork});
        sim.log.clear();
        ASSERT_EQ(DO_SREST(), 0u);
        EXPECT_EQ(sim.Words().front(), 0x2823) << "the reset comes first";
        EXPECT_EQ(sim.target[kWork + c.first - 1], kUntouched);
        EXPECT_EQ(sim.target[kWork + c.last + 1], kUntouched);
        const uint32_t program = kWork + c.first;
        EXPECT_EQ(Le32At(sim, program + 11), 0x80001234u);
        EXPECT_EQ(Le32At(sim, program + 19), kWork + 4);
        EXPECT_EQ(Le32At(sim, program + c.areaPatch), c.areaValue);
        EXPECT_EQ(sim.target[kWork + c.last], 0x02) << "the program ends in a return";
    }
}

TEST_F(SystemResetTest, NothingIsWrittenWithoutAWorkProgramOrAfterARefusedReset)
{
    const size_t resetOnly = [&] {
        SetSrmData(QMX_SRM_DATA{});
        EXPECT_EQ(DO_SREST(), 0u);
        return sim.log.size();
    }();
    sim.log.clear();
    SetSrmData(QMX_SRM_DATA{srm::kMonitorPoint, 0, 0, 0x80000000, 0, 0, kWork});
    ASSERT_EQ(DO_SREST(), 0u);
    EXPECT_EQ(sim.log.size(), resetOnly) << "the monitor-point program is not the work program";
    EXPECT_FALSE(WorkAreaWritten(sim.target));

    SetSrmData(QMX_SRM_DATA{srm::kFunction1, 0x80001234, 0, 0, 0, 0, kWork});
    core.srestStatus = 2;
    EXPECT_EQ(DO_SREST(), 0x01020006u);
    EXPECT_FALSE(WorkAreaWritten(sim.target));
}

TEST_F(SystemResetTest, FailedProgramWriteIsReported)
{
    SetSrmData(QMX_SRM_DATA{srm::kFunction1, 0x80001234, 0, 0, 0, 0, kWork});
    ASSERT_EQ(DO_SREST(), 0u);
    const uint16_t write = sim.Words().back();
    ASSERT_EQ(write, 0x2852) << "the program write is the last command";
    sim.faults[write].status = 0x0E01;
    EXPECT_NE(DO_SREST(), 0u);
}

TEST_F(SystemResetTest, DebugClearForgetsTheWorkProgramSettings)
{
    SetSrmData(QMX_SRM_DATA{srm::kFunction1, 0x80001234, 0, 0, 0, 0, kWork});
    ASSERT_EQ(DO_CLR(), 0u);
    EXPECT_EQ(GetSrmData().flags, 0u);
    sim.target.clear();
    ASSERT_EQ(DO_SREST(), 0u);
    EXPECT_FALSE(WorkAreaWritten(sim.target));
}

// A write that failed before the clear no longer hides the option-setting
// warnings of the download close.
TEST_F(SystemResetTest, DebugClearForgetsAFailedWrite)
{
    SetWriteErrFlg();
    ASSERT_EQ(DO_CLR(), 0u);
    EXPECT_EQ(GetWriteErrFlg(), 0u);
}

}  // namespace
