#include <gtest/gtest.h>

#include <algorithm>

#include "emulib/control/osm/OsmFixture.h"
#include "control/McuReset.h"
#include "debug/TrcSet.h"
#include "sim/emu/EmuRunSim.h"

namespace {

using namespace mcu;

// An MCU of the extra-area class (flash kind 3): its endian select word
// first in an extra area at 0x00FE7000 numbered from 0x40, erased (little
// endian); the host asks for big endian and the debug settings for the
// option-setting step, with clock changes permitted.
constexpr uint32_t kRead = 0x00FE7000, kBase = 0x40, kSize = 0x50, kFentryr = 0x007FFFB2;
constexpr uint16_t kSystemReset = 0x2823, kMcuReset = 0x2820, kExtraWrite = 0x285A;

class SystemResetOptionSetting : public OsmFixture {
protected:
    void SetUp() override
    {
        OsmFixture::SetUp();
        // A trace mode an earlier session kept (one only a Durra's memory
        // records) would refuse the reset's trace set-up.
        InitQmxIfOrvData_Tra();
        core.Install(sim);
        core.firstGeneration = true;
        ExtraArea(kRead, kBase, kSize);
        def[1] = kFentryr;
        def[18] = kBase;
        def[19] = kBase + 0x10;
        fw[fw::kMcuClass] = 3;
        fw[fw::kDualBank] = 1;
        Apply();
        for (uint32_t i = 0; i < kSize; ++i) {
            sim.target[kRead + i] = 0xFF;
        }
        sim.target[kFentryr] = 0;
        sim.target[kFentryr + 1] = 0;
        Mode(0, 1);
        DbgRecord dbg = DefaultDbgRecord();
        SetLe32(dbg.data(), dbg::kClockChange, 1);
        SetLe32(dbg.data(), dbg::kFlashWrite1, 1);
        SetKeptDbgRecord(dbg);
        ClrOsmFwriteWarningFlg();
        // The access level an authentication reply grants: registers unmapped.
        SetALORV(1);
        sim.log.clear();
    }
    size_t At(uint16_t word) const
    {
        const std::vector<uint16_t> words = sim.Words();
        return size_t(std::find(words.begin(), words.end(), word) - words.begin());
    }
    emusim::RunTarget core;
};

// The system reset programs the option-setting change, then resets the MCU,
// and leaves the change's warning for the export.
TEST_F(SystemResetOptionSetting, TheChangeIsWrittenAfterTheResetAndItsWarningKept)
{
    ASSERT_EQ(DO_SREST(), 0u);
    EXPECT_LT(At(kSystemReset), At(kExtraWrite));
    EXPECT_LT(At(kExtraWrite), At(kMcuReset)) << "the MCU reset follows the write";
    EXPECT_EQ(WarningChk_OsmFwrite(), 0x0102000Au);
}

TEST_F(SystemResetOptionSetting, ARefusedResetWritesNothing)
{
    core.srestStatus = 2;
    EXPECT_EQ(DO_SREST(), 0x01020006u);
    EXPECT_EQ(At(kExtraWrite), sim.Words().size());
    EXPECT_EQ(WarningChk_OsmFwrite(), 0u);
}

}  // namespace
