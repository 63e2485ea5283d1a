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

extern "C" uint32_t QMXMCUCmd_SetPB(uint32_t sw, uint32_t address)
{
    return QmxExport([&]() -> uint32_t {
        if (sw != pb::kSwitchSet && sw != pb::kSwitchClear) {
            return qmx::kErrArgument;
        }
        uint32_t end = address, offset = 0;
        ReplaceAccAddr(&address, &end, &offset);
        const bool here = SearchBrkPoint(address, GetPbData()) == 1;
        const bool monitorPoint = here && facility::MonitorEventAt(address) != 0;
        if (sw == pb::kSwitchSet) {
            if (here) {
                return monitorPoint ? qmx::kErrPbMonitorPoint : qmx::kOk;
            }
            if (GetPbData().count >= pb::kMaxPoints) {
                return qmx::kErrPbFull;
            }
        } else if (GetPbData().count == 0 || !here || monitorPoint) {
            return qmx::kErrPbNone;
        }
        if (address > GetMcuDefData()[mcu::def::kAddressLimit]) {
            return qmx::kErrPbAddress;
        }
        if (uint32_t r = SetPmodeInRomReg2Flg()) {
            return r;
        }
        if (uint32_t r = ErrorChk_Pb(sw, address)) {
            return r;
        }
        return DO_SetPB(sw, address);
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
        if (GetPbData().count == 0) {
            return qmx::kErrPbNone;
        }
        if (uint32_t r = ErrorChk_Pbcl()) {
            return r;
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
