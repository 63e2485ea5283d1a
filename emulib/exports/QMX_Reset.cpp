/*
 * Exports two resets and a clear, each built around one DO_ call inside QmxExport. They differ in
 * what they accept: REST refuses a running target, SREST takes one, and CLR takes one only on a
 * confirmed hot-plug connection. In builds with the recorder, CLR also brings the monitor points
 * back in line with the breaks.
 */
#include "base/QMXVeskaORV2.h"
#include "base/Variant.h"
#include "link/EmuInfo.h"
#include "link/ExportSkeleton.h"
#include "debug/TrcFpgaReg.h"
#include "mcu/McuMode.h"
#include "mcu/McuResult.h"
#include "mcu/RunState.h"
#include "control/FacilityHooks.h"
#include "control/McuReset.h"
#include "memory/MemWait.h"
#include "base/RecorderServices.h"

extern "C" uint32_t QMXMCUCmd_REST()
{
    return QmxExport(
        []() -> uint32_t {
            // Cleared before the run-state test, so an older warning is not reported even for a
            // refused command.
            ClrOsmFwriteWarningFlg();
            if (GetMcuRunState() == 1) {
                return qmx::kErrRunning;
            }
            return DO_REST();
        },
        WarningChk_OsmFwrite);
}

// A running target may be reset.
extern "C" uint32_t QMXMCUCmd_SREST()
{
    return QmxExport(
        []() -> uint32_t {
            ClrMemWaitInsertWarningFlg();
            ClrOsmFwriteWarningFlg();
            SetTrcDurraFpgaAllRegFlg(1);
            // The result is held so that the flag goes back to 0 after a failure too.
            const uint32_t r = DO_SREST();
            SetTrcDurraFpgaAllRegFlg(0);
            return r;
        },
        WarningChk_OsmFwrite, WarningChk_MemWaitInsertErr);
}

extern "C" uint32_t QMXMCUCmd_CLR()
{
    return QmxExport([]() -> uint32_t {
        if (GetMcuRunState() == 1 && !IsConfirmedHotPlug()) {
            return qmx::kErrRunning;
        }
        SetTrcDurraFpgaAllRegFlg(1);
        const uint32_t r = DO_CLR();
        SetTrcDurraFpgaAllRegFlg(0);
        if constexpr (qmx::kWithRecorder) {
            // Clearing every break takes the monitor points' breaks too: a
            // point whose break is gone is gone, even when a later step failed.
            if (facility::On()) {
                recorder::KtwQyn_DropPointsWithoutBreak();
            }
            // Unlike the drop above, this needs a successful clear and a Veska emulator.
            if (r == 0 && CachedEmulatorType() == emu::kVeska) {
                recorder::KtwQyn_InitFacilityState();
            }
        }
        return r;
    });
}
