#include <algorithm>

#include "base/FirstGenFlashServices.h"
#include "mcu/BreakTable.h"
#include "mcu/McuMode.h"
#include "mcu/McuRecords.h"
#include "mcu/McuResult.h"
#include "mcu/RunState.h"
#include "memory/AddrClass.h"

// Where the first version allows a software break: trusted memory and
// internal flash under the flash-rewrite debug modes are refused, and so is
// anything that is neither internal RAM nor internal flash.
namespace firstgen {

namespace {

// Reset modes in which internal flash is not mapped for break points.
bool BusOnlyResetMode(uint32_t mode)
{
    constexpr uint32_t modes[] = {2, 9, 10, 11};
    return std::find(std::begin(modes), std::end(modes), mode) != std::end(modes);
}

bool FlashRewriteDebug()
{
    const uint8_t* d = GetDbgDataORV().data();
    return mcu::Le32(d, mcu::dbg::kFlashWrite1) == 1 || mcu::Le32(d, mcu::dbg::kFlashWrite2) == 1;
}

}  // namespace

uint32_t ErrorChk_Pb(int32_t, uint32_t address)
{
    const bool romDisabled = GetPmodeInRomDisFlg() == 1;
    if (!romDisabled && GetTMEnable() == 1 && ChkTmArea(address) == 1) {
        return qmx::kErrPbAddress;
    }
    if (IsMcuRomAddr(address) == 1) {
        if (FlashRewriteDebug()) {
            return qmx::kErrPbFlashRewrite;
        }
        if (BusOnlyResetMode(GetRmodeDataORV())) {
            return qmx::kErrPbAddress;
        }
        uint32_t mode = 0, factor = 0;
        GetBmMode(&mode, &factor);
        if (GetMcuRunState() == 1 && run::IsBreakRun(GetMcuRunCmd()) && (mode & 1) != 0) {
            return qmx::kErrPbRunning;
        }
        if (romDisabled) {
            return qmx::kErrPbAddress;
        }
        return qmx::kOk;
    }
    return IsMcuRamAddr(address) == 1 ? qmx::kOk : qmx::kErrPbAddress;
}

}  // namespace firstgen
