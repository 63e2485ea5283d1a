/*
 * Sets and reads back the SRM settings for a host. A set request clears the memory-wait warning
 * flag, passes the overlap rule and only then reaches ApplySrmSettings, so a refused request
 * applies nothing. The read copies out what GetSrmData holds and does not go through QmxExport.
 */
#include "link/EmuInfo.h"
#include "link/ExportSkeleton.h"
#include "mcu/McuResult.h"
#include "mcu/QMXDebugPortCmd.h"
#include "mcu/WorkProgram.h"
#include "control/FacilityHooks.h"
#include "memory/MemWait.h"
#include "memory/WorkProgramWrite.h"
#include "base/RecorderServices.h"
#include "base/Variant.h"

namespace {

// Work-program functions and the monitor-point program share the work area,
// and the monitor points of a Veska need theirs.
uint32_t MonitorPointRule(const QMX_SRM_DATA& given)
{
    if constexpr (qmx::kWithRecorder) {
        // Either function bit counts as work-area use. It clashes with a monitor point in the same
        // request or with monitor events that the recorder already has.
        const bool work = (given.flags & (srm::kFunction1 | srm::kFunction2)) != 0;
        if (CachedEmulatorType() == emu::kVeska && work &&
            ((given.flags & srm::kMonitorPoint) != 0 ||
             recorder::KtwQyn_HasMonitorEvents(0) != 0)) {
            return qmx::kErrSrmOverlap;
        }
    }
    return qmx::kOk;
}

}  // namespace

extern "C" uint32_t QMXMCUCmd_SetSRM(const QMX_SRM_DATA* settings)
{
    return QmxExport(
        [&]() -> uint32_t {
            ClrMemWaitInsertWarningFlg();
            if (settings == nullptr) {
                return qmx::kErrArgument;
            }
            if (uint32_t r = MonitorPointRule(*settings)) {
                return r;
            }
            return ApplySrmSettings(*settings);
        },
        WarningChk_MemWaitInsertErr);
}

extern "C" uint32_t QMXMCUCmd_GetSRM(QMX_SRM_DATA* settings)
{
    if (settings == nullptr) {
        return qmx::kErrArgument;
    }
    *settings = GetSrmData();
    return qmx::kOk;
}
