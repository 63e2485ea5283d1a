#include "base/QmxResult.h"
#include "link/ExportSkeleton.h"
#include "debug/EvState.h"
#include "debug/OcdReg.h"
#include "debug/PerfCnt.h"
#include "mcu/RunState.h"

namespace {
bool MaskBeyond(uint32_t mask, uint32_t counters) { return uint64_t(mask) >= (uint64_t(1) << counters); }
}  // namespace

extern "C" uint32_t QMXORVCmd_SetPPCCTRL(uint32_t mask, const QMXORV_PPCCTRL_DATA* ctrl)
{
    return QmxExport([&]() -> uint32_t {
        if (ctrl == nullptr) {
            return qmx::kErrArgument;
        }
        const uint32_t counters = ocd::PerfCounterCount();
        if (counters > 0 && GetPerfUsrCtrl() == 0) {
            return ppc::kErrUserCtrl;
        }
        if (MaskBeyond(mask, counters)) {
            return qmx::kErrArgument;
        }
        if (counters == 0) {
            return qmx::kOk;
        }
        const QMXORV_PPCCTRL_DATA c = *ctrl;
        if (uint32_t r = ppc::ChkCtrl(mask, c, counters, GetMcuRunState())) {
            return r;
        }
        // The kept setting follows only a setting that reached the counters.
        if (uint32_t r = DO_SetPPCCTRL(mask, c)) {
            return r;
        }
        SetPpcCtrlData(mask, c);
        return qmx::kOk;
    });
}

extern "C" uint32_t QMXORVCmd_GetPPCCTRL(QMXORV_PPCCTRL_DATA* ctrl)
{
    if (ctrl == nullptr) {
        return qmx::kErrArgument;
    }
    *ctrl = *GetPpcCtrlData();
    return qmx::kOk;
}

extern "C" uint32_t QMXORVCmd_SetPPCEVCNT(uint32_t events)
{
    return QmxExport([&]() -> uint32_t {
        if (ocd::PerfCounterCount() == 0) {
            return qmx::kOk;
        }
        if (GetPerfUsrCtrl() == 0) {
            return ppc::kErrUserCtrl;
        }
        if (((events & 0xFFFF) >> ocd::ExecEventCount()) != 0 ||
            uint64_t(events & 0xFFFF0000) >= (uint64_t(0x10000) << ocd::OpcEventCount())) {
            return qmx::kErrArgument;
        }
        if (uint32_t r = DO_SetPPCEVCNT(events)) {
            return r;
        }
        SetPpcCntEvNum(events);
        return qmx::kOk;
    });
}

extern "C" uint32_t QMXORVCmd_GetPPCEVCNT(uint32_t* events)
{
    if (events == nullptr) {
        return qmx::kErrArgument;
    }
    *events = GetPpcCntEvNum();
    return qmx::kOk;
}

extern "C" uint32_t QMXORVCmd_GetPPCD(uint32_t mask, QMXORV_MPD_DATA* data)
{
    return QmxExport([&]() -> uint32_t {
        const uint32_t counters = ocd::PerfCounterCount();
        if (MaskBeyond(mask, counters) || data == nullptr) {
            return qmx::kErrArgument;
        }
        return counters == 0 ? qmx::kOk : DO_GetPPCD(mask, data);
    });
}

extern "C" uint32_t QMXORVCmd_ClrPPCD(uint32_t mask)
{
    return QmxExport([&]() -> uint32_t {
        const uint32_t counters = ocd::PerfCounterCount();
        if (counters > 0 && GetPerfUsrCtrl() == 0) {
            return ppc::kErrUserCtrl;
        }
        if (MaskBeyond(mask, counters)) {
            return qmx::kErrArgument;
        }
        return counters == 0 ? qmx::kOk : DO_ClrPPCD(mask);
    });
}
