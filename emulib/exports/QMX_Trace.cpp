/*
 * Configures the target's trace and reads it back: record mode, stop condition, watermark, cycle
 * range and trace data. In the first version most calls are refused while coverage is selected in
 * the debug settings. The readers share one order of tests: arguments, then run state, then
 * whether the last run was a step, then whether the trace was cleared. A run state that still says
 * running is checked against the emulator's own status, so a target that has just stopped can be
 * read. QMXCmd_ClrRD raises the cleared flag that the readers test.
 */
#include <cstring>

#include "base/FirstGenServices.h"
#include "base/QmxResult.h"
#include "link/ExportSkeleton.h"
#include "debug/OcdReg.h"
#include "debug/TrcFpgaReg.h"
#include "debug/TrcRead.h"
#include "debug/TrcSet.h"
#include "mcu/McuMode.h"
#include "mcu/McuRecords.h"
#include "mcu/RunState.h"
#include "control/McuStatus.h"
#include "control/RunCtl.h"

namespace {

// Callers ask this only when the run state is 0; after a step they report that there is no trace.
bool Stepped() { return GetMcuRunCmd() == run::kStep || GetMcuRunCmd() == run::kStepOver; }

// While the run state says running: the emulator part of the status tells
// whether the target still runs (0x01030702) or has stopped (0, go on).
uint32_t ChkRunningByStatus()
{
    StatusParts parts;
    if (uint32_t r = DO_GetORVSTAT(statpart::kEml, &parts)) {
        return r;
    }
    // Bit 0 of byte 4 of the emulator part is the running mark; the byte's other bits are ignored.
    return (parts.eml[4] & 1) != 0 ? trc::kErrRunning : qmx::kOk;
}

constexpr QMXORV_RCY_DATA kNoCycles{0, trc::kNoCycle};

// In the first version, coverage selected in the debug settings takes the
// trace path: the trace exports refuse.
uint32_t RefusedForCoverage()
{
    if constexpr (qmx::kFirstVersion) {
        // Only the value 1 refuses. Other versions compile the test out and return kOk.
        if (mcu::Le32(GetDbgDataORV().data(), mcu::dbg::kExtTrace) == 1) {
            return trc::kErrCoverageSelected;
        }
    }
    return qmx::kOk;
}

}  // namespace

extern "C" uint32_t QMXORVCmd_SetRM(const QMXORV_RM_DATA* rm)
{
    return QmxExport([&]() -> uint32_t {
        if (uint32_t r = RefusedForCoverage()) {
            return r;
        }
        if (rm == nullptr) {
            return qmx::kErrArgument;
        }
        // Running is allowed only under a confirmed hot plug.
        if (!IsConfirmedHotPlug() && GetMcuRunState() == 1) {
            return qmx::kErrRunning;
        }
        // The checks and the store work on this copy of the caller's words. It is kept only after
        // the argument check, so a refused record leaves the stored one alone.
        trc::Rm record;
        std::memcpy(record.data(), rm->word, sizeof rm->word);
        const uint32_t limit = GetMcuDefData()[mcu::def::kAddressLimit];
        const bool field11 = ocd::FwField(11) == 1;
        if constexpr (qmx::kFirstVersion) {
            // This trace class has its own check and setter, which take the caller's record
            // directly. The copy is still kept, so QMXORVCmd_GetRM answers the same way for both
            // classes.
            if (firstgen::TraceClass2()) {
                if (uint32_t r = firstgen::chkORVCls2RMArg(rm)) {
                    return r;
                }
                setRmOldMode();
                KeepRmData(record);
                return firstgen::DO_SetORVCls2RM(rm);
            }
            if (uint32_t r = trc::ChkORVRMArgFirstGen(record, limit, field11, firstgen::DurraWithRamMonitor())) {
                return r;
            }
            setRmOldMode();
            KeepRmData(record);
            // The Durra's format, option and size registers are rewritten
            // only inside a mode setting; the flag drops even on a failure.
            SetTrcDurraFpgaAllRegFlg(1);
            const uint32_t r = DO_SetORVRM(record);
            SetTrcDurraFpgaAllRegFlg(0);
            return r;
        }
        if (uint32_t r = trc::ChkORVRMArg(record, limit, field11)) {
            return r;
        }
        setRmOldMode();
        // Stored before it is sent, so an error from DO_SetORVRM does not by itself bring the
        // former record back.
        KeepRmData(record);
        return DO_SetORVRM(record);
    });
}

// Answers from the record kept by the setter and does not ask the emulator. Only the first version
// goes through QmxExport, because it has the coverage test to make.
extern "C" uint32_t QMXORVCmd_GetRM(QMXORV_RM_DATA* rm)
{
    if constexpr (qmx::kFirstVersion) {
        return QmxExport([&]() -> uint32_t {
            if (uint32_t r = RefusedForCoverage()) {
                return r;
            }
            if (rm == nullptr) {
                return qmx::kErrArgument;
            }
            std::memcpy(rm->word, GetRmDataInfo().data(), sizeof rm->word);
            return qmx::kOk;
        });
    }
    if (rm == nullptr) {
        return qmx::kErrArgument;
    }
    std::memcpy(rm->word, GetRmDataInfo().data(), sizeof rm->word);
    return qmx::kOk;
}

extern "C" uint32_t QMXORVCmd_SetTRSTP(QMXENM_TRSTP trstp)
{
    return QmxExport([&]() -> uint32_t {
        if (uint32_t r = RefusedForCoverage()) {
            return r;
        }
        // Tested before the argument, so under a confirmed hot plug even a valid value gets this
        // error.
        if (IsConfirmedHotPlug()) {
            return trc::kErrStopHotPlug;
        }
        // The accepted values are 0, 1 and 3; 2 is refused.
        if (trstp != 0 && trstp != 1 && trstp != 3) {
            return qmx::kErrArgument;
        }
        return DO_SetORVTRSTP(trstp);
    });
}

// The first version has no trace watermark exports.
#ifndef QMX_FIRST_VERSION
extern "C" uint32_t QMXORVCmd_SetWM(int32_t on, uint32_t value)
{
    return QmxExport([&]() -> uint32_t {
        if (GetMcuRunState() == 1) {
            return qmx::kErrRunning;
        }
        // Any one of bits 7 to 9 in the word 12 bytes into the capabilities is enough: 0x080
        // passes, 0x400 does not.
        if ((mcu::Le32(GetMcuInfoDataORV().data(), mcu::info::kCaps + 12) & 0x380) == 0) {
            return trc::kErrNoWatermark;
        }
        if (value > trc::kMaxWatermark) {
            return trc::kErrWatermark;
        }
        return DO_SetORVWM(on, value);
    });
}

extern "C" uint32_t QMXORVCmd_GetWM(int32_t* on, uint32_t* value)
{
    return QmxExport([&]() -> uint32_t {
        if (on == nullptr || value == nullptr) {
            return qmx::kErrArgument;
        }
        return DO_GetORVWM(on, value);
    });
}
#endif

extern "C" uint32_t QMXORVCmd_GetRCY(QMXORV_RCY_DATA* rcy)
{
    return QmxExport([&]() -> uint32_t {
        if (uint32_t r = RefusedForCoverage()) {
            return r;
        }
        if (rcy == nullptr) {
            return qmx::kErrArgument;
        }
        // An empty range is a success here, with kNoCycle as the last cycle, so callers must look
        // at the range and not just at the result.
        if (IsConfirmedHotPlug()) {
            *rcy = kNoCycles;
            return qmx::kOk;
        }
        // A confirmed stop falls through to the cleared test. The step test belongs to run state 0
        // alone.
        if (GetMcuRunState() != 0) {
            if (uint32_t r = ChkRunningByStatus()) {
                return r;
            }
        } else if (Stepped()) {
            *rcy = kNoCycles;
            return qmx::kOk;
        }
        if (GetTraceDataClrFlg() == 1) {
            *rcy = kNoCycles;
            return qmx::kOk;
        }
        return DO_GetORVRCY(rcy);
    });
}

extern "C" uint32_t QMXORVCmd_GetRD(uint32_t start, uint32_t end, uint32_t* info, QMXORV_RD_DATA* rd)
{
    return QmxExport([&]() -> uint32_t {
        if (uint32_t r = RefusedForCoverage()) {
            return r;
        }
        if (info == nullptr || rd == nullptr) {
            return qmx::kErrArgument;
        }
        if (GetMcuRunState() != 0) {
            if (uint32_t r = ChkRunningByStatus()) {
                return r;
            }
        } else if (Stepped()) {
            // Where QMXORVCmd_GetRCY gives an empty range, this call gives an error, since there
            // is nothing to copy.
            return trc::kErrNoData;
        }
        if (GetTraceDataClrFlg() == 1) {
            return trc::kErrNoData;
        }
        QMXORV_RCY_DATA rcy{};
        // A range that is already known is used as it is; the emulator is asked only when
        // GetSetRcyFlg does not return 1.
        if (GetSetRcyFlg(&rcy) != 1) {
            if (uint32_t r = DO_GetORVRCY(&rcy)) {
                return r;
            }
        }
        // With a range of 100 to 300, a request for 100 to 300 passes and one ending at 301 is
        // refused. When last is kNoCycle there is no upper limit to compare with, and the next
        // test decides.
        if (start < rcy.first || (rcy.last != trc::kNoCycle && end > rcy.last)) {
            return qmx::kErrArgument;
        }
        // With first at 0, the sum is zero only if last + 1 wraps round to 0, which is the empty
        // range.
        if (rcy.last + 1 - rcy.first == 0 && rcy.first == 0) {
            return trc::kErrNoData;
        }
        return DO_GetORVRD(start, end, info, rd);
    });
}

extern "C" uint32_t QMXCmd_ClrRD(void)
{
    return QmxExport([&]() -> uint32_t {
        if (uint32_t r = RefusedForCoverage()) {
            return r;
        }
        if (IsConfirmedHotPlug()) {
            // With a confirmed hot plug and a running target the call succeeds without clearing
            // anything.
            if (IsMcuRun() != 0) {
                return qmx::kOk;
            }
        } else if (GetMcuRunState() != 0) {
            if (uint32_t r = ChkRunningByStatus()) {
                return r;
            }
            // The target has stopped without the run state knowing yet:
            // the first version still clears trace kept in the Durra's memory.
            if (!qmx::kFirstVersion || GetTrcInramMode() != 0) {
                return qmx::kErrRunning;
            }
        }
        // Raised before the clear is carried out; QMXORVCmd_GetRCY and QMXORVCmd_GetRD look at it
        // through GetTraceDataClrFlg.
        SetTraceDataClrFlg();
        return DO_ClrRD();
    });
}

// The emulator answers for the range as the caller gives it; the caller's
// buffer holds the slots of every block of it.
extern "C" uint32_t QMXCmd_GetRD2_SPL(uint32_t firstBlock, uint32_t lastBlock, uint16_t* out)
{
    return QmxExport([&]() -> uint32_t {
        if (out == nullptr) {
            return qmx::kErrArgument;
        }
        return DO_GetRD2_SPL(firstBlock, lastBlock, out);
    });
}
