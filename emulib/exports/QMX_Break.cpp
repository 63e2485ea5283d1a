/*
 * Lets the host set, read and clear software breaks and choose the break mode. Arguments are
 * checked here before SetPbChecked, DO_ClrPB or DO_SetBM does the work. Builds with the recorder
 * also shield the breaks that monitor points hold, in both the single and the full clear.
 */
#include <cstring>

#include "base/QMXVeskaORV2.h"
#include "link/ExportSkeleton.h"
#include "mcu/BreakTable.h"
#include "mcu/McuRecords.h"
#include "mcu/McuResult.h"
#include "control/BreakOps.h"
#include "control/FacilityHooks.h"
#include "control/RunCtl.h"
#include "memory/MemCheck.h"
#include "memory/MemArea.h"
#include "debug/EvState.h"
#include "link/EmuInfo.h"
#include "base/RecorderServices.h"
#include "base/Variant.h"

namespace {

// Whether the break at a table address is a monitor point's.
[[maybe_unused]] bool HoldsMonitorPoint(uint32_t address)
{
    if constexpr (qmx::kWithRecorder) {
        return recorder::KtwQyn_FindMonitorEvent(address, recorder::kMonitorPointKind) != 0;
    }
    return false;
}

}  // namespace

extern "C" uint32_t QMXMCUCmd_SetPB(uint32_t sw, uint32_t address)
{
    return QmxExport([&]() -> uint32_t {
        if (sw != pb::kSwitchSet && sw != pb::kSwitchClear) {
            return qmx::kErrArgument;
        }
        if constexpr (qmx::kWithRecorder) {
            // A monitor point's break belongs to the facility: the host can
            // neither set it again nor remove it.
            uint32_t end = address, offset = 0, replaced = address;
            // Works on copies, because the monitor lookup needs the replaced address while
            // SetPbChecked gets the host's own.
            ReplaceAccAddr(&replaced, &end, &offset);
            if (facility::On() && recorder::KtwQyn_FindMonitorEvent(replaced, recorder::kMonitorPointKind) != 0) {
                // To the host such a break does not exist, so clearing it answers as for an empty
                // address. Setting is refused only if the break is already in the table.
                if (sw == pb::kSwitchClear) {
                    return qmx::kErrPbNone;
                }
                if (SearchBrkPoint(replaced, GetPbData()) == 1) {
                    return qmx::kErrPbMonitorPoint;
                }
            }
        }
        return SetPbChecked(sw, address);
    });
}

extern "C" uint32_t QMXMCUCmd_GetPB(QMX_PB_DATA* table)
{
    if (table == nullptr) {
        return qmx::kErrArgument;
    }
    std::memcpy(table, &GetPbData(), sizeof(QMX_PB_DATA));
    return qmx::kOk;
}

extern "C" uint32_t QMXMCUCmd_ClrPB()
{
    return QmxExport([]() -> uint32_t {
        // An empty table is an error, not a quiet success.
        if (GetPbData().count == 0) {
            return qmx::kErrPbNone;
        }
        if (uint32_t r = ErrorChk_Pbcl()) {
            return r;
        }
        if constexpr (qmx::kWithRecorder) {
            if (facility::On()) {
                // The callback tells DO_ClrPB which addresses belong to monitor points.
                return DO_ClrPB(&HoldsMonitorPoint);
            }
        }
        return DO_ClrPB();
    });
}

extern "C" uint32_t QMXMCUCmd_SetBM(uint32_t mode)
{
    if (mode > pb::kModeMax) {
        return qmx::kErrArgument;
    }
    SetTmpBmMode(mode);
    uint32_t current = 0, factor = 0;
    GetBmMode(&current, &factor);
    // The flag is raised only for a real change, so the old mode has to be read before DO_SetBM.
    if (mode != current) {
        SetEvCmdExeFlg(3);
    }
    return DO_SetBM(mode);
}

extern "C" uint32_t QMXMCUCmd_GetBM(uint32_t* mode)
{
    if (mode == nullptr) {
        return qmx::kErrArgument;
    }
    *mode = GetTmpBmMode();
    return qmx::kOk;
}
