/*
 * Sets, reads and clears the performance counters' control settings, event selection and data.
 * Commands that reach a DO_ call run inside QmxExport and test their arguments against
 * ocd::PerfCounterCount first. The two set commands write the counters and then keep the setting,
 * and the matching Get commands answer from that kept copy, outside QmxExport. With no counters
 * present, a valid request is answered kOk and no DO_ call is made.
 */
#include "base/QmxResult.h"
#include "link/ExportSkeleton.h"
#include "debug/EvState.h"
#include "debug/OcdReg.h"
#include "debug/PerfCnt.h"
#include "mcu/RunState.h"

namespace {
// A mask may only use bits below the counter count: with 4 counters the limit is 16, so 0xF passes
// and 0x10 is beyond. The 64-bit shift keeps a count of 32 defined, and then no mask is beyond.
bool MaskBeyond(uint32_t mask, uint32_t counters) { return uint64_t(mask) >= (uint64_t(1) << counters); }

// Class-2 counters keep neither a mode nor option bits.
uint32_t SetClass2Ctrl(uint32_t mask, const QMXORV_PPCCTRL_DATA& c)
{
    // The new setting is checked against the kept one, so this has to come before SetPpcCtrlData
    // replaces it.
    if (uint32_t r = ppc::ChkCls2Ctrl(c, *GetPpcCtrlData(), GetMcuRunState())) {
        return r;
    }
    const uint32_t r = DO_SetORVCls2PPCCTRL(mask, c);
    // The counters get c as the host gave it; only the kept copy loses mode and options, so
    // GetPPCCTRL reads them back as 0. It is stored whatever the write answered.
    QMXORV_PPCCTRL_DATA kept = c;
    kept.mode = 0;
    kept.option[0] = kept.option[1] = 0;
    SetPpcCtrlData(mask, kept);
    return r;
}
}  // namespace

extern "C" uint32_t QMXORVCmd_SetPPCCTRL(uint32_t mask, const QMXORV_PPCCTRL_DATA* ctrl)
{
    return QmxExport([&]() -> uint32_t {
        if (ctrl == nullptr) {
            return qmx::kErrArgument;
        }
        const uint32_t counters = ocd::PerfCounterCount();
        // With counters present, missing user control is reported before a bad mask. Without
        // counters this test is skipped, and a nonzero mask still fails below.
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
        if (ppc::Class2()) {
            return SetClass2Ctrl(mask, c);
        }
        if (uint32_t r = ppc::ChkCtrl(mask, c, counters, GetMcuRunState())) {
            return r;
        }
        // Once the checks pass the kept setting is the new one, whatever the
        // counters' writes answer.
        const uint32_t r = DO_SetPPCCTRL(mask, c);
        SetPpcCtrlData(mask, c);
        return r;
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
        // The selection is judged even without counters, so a bad one is refused rather than
        // answered kOk.
        if (uint32_t r = ppc::ChkEventSelection(events, ocd::PerfCounterCount(), ppc::Class2())) {
            return r;
        }
        if (ocd::PerfCounterCount() == 0) {
            return qmx::kOk;
        }
        if (GetPerfUsrCtrl() == 0) {
            return ppc::kErrUserCtrl;
        }
        // The low half must fit in ExecEventCount bits and the high half in OpcEventCount bits.
        // With both counts at 3, 0x0007 and 0x00070000 pass, while 0x0008 and 0x00080000 are
        // refused. A count of 16 needs the 64-bit shift.
        if (((events & 0xFFFF) >> ocd::ExecEventCount()) != 0 ||
            uint64_t(events & 0xFFFF0000) >= (uint64_t(0x10000) << ocd::OpcEventCount())) {
            return qmx::kErrArgument;
        }
        const uint32_t r = DO_SetPPCEVCNT(events);
        SetPpcCntEvNum(events);
        return r;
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
        // Reading does not ask for user control. A null record is refused even without counters,
        // and a valid one is then left as it was.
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
