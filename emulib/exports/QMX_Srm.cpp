#include <algorithm>

#include "link/EmuInfo.h"
#include "link/ExportSkeleton.h"
#include "mcu/McuMode.h"
#include "mcu/McuRecords.h"
#include "mcu/McuResult.h"
#include "mcu/QMXDebugPortCmd.h"
#include "mcu/RunState.h"
#include "mcu/WorkProgram.h"
#include "control/FacilityHooks.h"
#include "memory/MemWait.h"
#include "memory/WorkProgramWrite.h"

namespace {

uint32_t SetSrm(const QMX_SRM_DATA& given)
{
    if (GetMcuRunState() == 1 && !IsConfirmedHotPlug()) {
        return qmx::kErrRunning;
    }
    using namespace mcu;
    const uint8_t* area = GetMcuAreaDataORV().data();
    const uint32_t count = std::min(Le32(area, area::kRamCount), area::kMaxAreas);
    uint32_t starts[area::kMaxAreas];
    uint32_t ends[area::kMaxAreas];
    for (uint32_t i = 0; i < count; ++i) {
        starts[i] = Le32(area, area::kRamStart + 4 * i);
        ends[i] = Le32(area, area::kRamEnd + 4 * i);
    }
    const SrmContext context{GetMcuDefData()[def::kAddressLimit], Le32(GetMcuInfoDataORV().data(), info::kFpuKind),
                             CachedEmulatorType(), starts, ends, count};
    // The work program cannot serve while the facilities' monitor points need the work area.
    if ((given.flags & (srm::kFunction1 | srm::kFunction2)) != 0 && facility::HasMonitorEvents()) {
        return qmx::kErrSrmOverlap;
    }
    if (uint32_t r = CheckSrmSettings(given, context)) {
        return r;
    }
    QMX_SRM_DATA kept = given;
    kept.monitorPoint = 0;
    kept.value5 = 0;
    kept.value6 = 0;
    SetSrmData(kept);
    return DO_SetSRM(kept);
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
            return SetSrm(*settings);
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
