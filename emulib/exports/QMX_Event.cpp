/*
 * Sets and reads back single events, the event counter, event combinations and triggers. A setter
 * checks its arguments against what the device offers, sends the setting with a DO_SetORV function
 * and stores it through EventStateForUpdate only after success. The getters copy out kept values.
 * Order matters between the setters: the counter check looks at the kept operand size and
 * combination selector, and a new combination is checked against the kept tables. During a
 * confirmed hot plug a trigger setting is kept without being sent.
 */
#include <cstring>

#include "base/QmxResult.h"
#include "link/ExportSkeleton.h"
#include "debug/EvCheck.h"
#include "debug/EvOps.h"
#include "debug/EvReg.h"
#include "debug/EvState.h"
#include "debug/OcdReg.h"
#include "mcu/McuMode.h"
#include "mcu/McuRecords.h"
#include "mcu/RunState.h"
#include "control/RunCtl.h"

namespace {

// Where a single event setting goes: its kind and table entry.
uint32_t ClassifyEvent(QMXORV_EV n, const QMXORV_EV_DATA& r, uint32_t* kind, uint8_t* entry)
{
    // Operand events are numbered from 17 on some devices and from 16 on others. With four operand
    // events the first numbering accepts 17 to 20; the second accepts 16 to 19 whatever the count.
    const bool from17 = ocd::OpcFrom17();
    const int32_t opc = int32_t(ocd::OpcEventCount());
    if (n >= 0 && n < int32_t(ocd::ExecEventCount())) {
        *kind = ev::kKindExec;
        *entry = uint8_t(n);
        return qmx::kOk;
    }
    const bool operand = from17 ? n >= 17 && n <= 16 + opc : n >= 16 && n <= 19;
    if (!operand) {
        return qmx::kErrArgument;
    }
    // Sizes 4 and 5 need FpuKind 2 and a first address on a 4-byte boundary: 0x1004 passes, 0x1006
    // is refused. Execution events have already returned, so their operand fields are not looked
    // at.
    const uint32_t addr1 = r.dwOpcAddr1;
    if ((r.byOpcSize == 4 || r.byOpcSize == 5) && (ocd::FpuKind() != 2 || addr1 % 4 != 0)) {
        return qmx::kErrArgument;
    }
    // A range is possible only on event 17 of a device that numbers from 16. Where numbering
    // starts at 17, kind 1 ends in the refusal below.
    if (r.byOpcKind == 1 && n == 17 && !from17) {
        *kind = ev::kKindRange;
    } else if (r.byOpcKind == 2) {
        *kind = ev::kKindOperand;
    } else {
        return qmx::kErrArgument;
    }
    *entry = uint8_t(n - 16);
    // The entry counts from 16 under both numberings, so event 17 is entry 1 either way and a
    // device numbering from 17 does not use entry 0.
    return qmx::kOk;
}

// Checks the operand fields that ClassifyEvent leaves open. A range needs its addresses in order
// and takes address conditions 0 to 3, while a plain operand event takes only 0 or 1.
uint32_t ChkOperand(uint32_t kind, const QMXORV_EV_DATA& r)
{
    const uint32_t addr1 = r.dwOpcAddr1, addr2 = r.dwOpcAddr2, ext = r.dwOpcExt;
    if (kind == ev::kKindRange && (addr1 > addr2 || r.byOpcAddrCond > 3)) {
        return qmx::kErrArgument;
    }
    if (kind == ev::kKindOperand && r.byOpcAddrCond > 1) {
        return qmx::kErrArgument;
    }
    if (r.byOpcAccess > 3 || r.byOpcSize > 5 || r.byOpcDataCond > 1 || (ocd::OpcExtended() && ev::OpcExtRefused(ext))) {
        return qmx::kErrArgument;
    }
    return qmx::kOk;
}

// Builds the table form of a setting, with dwOpcData2 cut to the access size. The cut is made on a
// copy, so the caller's values stay as given.
ev::OpcPart StoredForm(const QMXORV_EV_DATA& r)
{
    QMXORV_EV_DATA cut = r;
    cut.dwOpcData2 = ev::CutToSize(r.dwOpcData2, r.byOpcSize);
    return ev::OpcOf(cut);
}

}  // namespace

extern "C" uint32_t QMXORVCmd_SetEV(QMXORV_EV event, QMXORV_EV_DATA* record)
{
    // Clearing comes before the first return, so a refused or unchanged setting does not leave an
    // older warning standing.
    ClrBFWWarning();
    if (record == nullptr) {
        return qmx::kErrArgument;
    }
    const QMXORV_EV_DATA r = *record;
    uint32_t kind = 0;
    uint8_t entry = 0;
    if (uint32_t res = ClassifyEvent(event, r, &kind, &entry)) {
        return res;
    }
    // An unchanged setting needs no exchange.
    const ev::EventTables& kept = EventState();
    // Execution events compare the address alone, operand events the whole operand part. A match
    // returns before QmxExport and ChkOperand are reached.
    if (kind == ev::kKindExec ? kept.addr[entry] == r.dwAddr : kept.opc[entry] == ev::OpcOf(r)) {
        return qmx::kOk;
    }
    return QmxExport([&]() -> uint32_t {
        if (kind != ev::kKindExec) {
            if (uint32_t res = ChkOperand(kind, r)) {
                return res;
            }
        }
        // The tables change only after the target took the setting. If they were stored first, a
        // failed exchange would make the next identical call look unchanged and return ok without
        // sending.
        if (uint32_t res = DO_SetORVEV(&IsMcuRun, kind, entry, r)) {
            return res;
        }
        ev::EventTables& s = EventStateForUpdate();
        if (kind == ev::kKindExec) {
            s.addr[entry] = r.dwAddr;
        } else {
            s.opc[entry] = StoredForm(r);
        }
        return qmx::kOk;
    });
}

extern "C" uint32_t QMXORVCmd_GetEV(QMXORV_EV event, QMXORV_EV_DATA* record)
{
    if (record == nullptr) {
        return qmx::kErrArgument;
    }
    // These bounds are fixed and do not follow the device's event counts. For an execution event
    // only dwAddr is written.
    if (event >= 0 && event <= 7) {
        record->dwAddr = GetEvAddrInfo(uint32_t(event));
        return qmx::kOk;
    }
    if (event >= 16 && event <= 19) {
        // The operand part goes to offset 4 of the record, so the first four bytes stay as the
        // caller left them. Event 18 reads entry 2.
        std::memcpy(reinterpret_cast<uint8_t*>(record) + 4, GetEvOpc(uint32_t(event - 16)).data(), ev::kOpcPartSize);
        return qmx::kOk;
    }
    return qmx::kErrArgument;
}

extern "C" uint32_t QMXORVCmd_SetEVCNT(QMXORV_EVCNT_DATA* record)
{
    return QmxExport([&]() -> uint32_t {
        if (record == nullptr) {
            return qmx::kErrArgument;
        }
        QMXORV_EVCNT_DATA p = *record;
        // Every dwEnable value other than 1 counts as switching off. Devices numbering from 17
        // refuse switching on but still accept switching off.
        const bool on = p.dwEnable == 1;
        if (on && ocd::OpcFrom17()) {
            return ev::kErrNoResource;
        }
        const int32_t e = p.eEvNo;
        uint32_t mode = ev::kCountOff;
        uint8_t entry = 0;
        if (e >= 0 && e < int32_t(ocd::ExecEventCount())) {
            entry = uint8_t(e);
            mode = on ? ev::kCountExec : ev::kCountOff;
        } else if (e >= 16 && e <= 15 + int32_t(ocd::OpcEventCount())) {
            entry = uint8_t(e - 16);
            // The size comes from the kept event setting, so the event has to be set before its
            // counter for this rule to see the right size. Sizes 4 and 5 allow no count above 1.
            const uint8_t size = ev::OpcSize(EventState().opc[entry]);
            if (on && p.dwCount > 1 && (size == 4 || size == 5)) {
                return ev::kErrNoResource;
            }
            mode = on ? ev::kCountOperand : ev::kCountOff;
        } else {
            return qmx::kErrArgument;
        }
        if (on) {
            // Entry 0 stands for both event 0 and event 16, so neither can be counted while the
            // kept selector is a break or trace sequence.
            const uint32_t selector = GetCombiInfo();
            if (entry == 0 && (selector == ev::kCombBreakSeq || selector == ev::kCombTraceSeq)) {
                return qmx::kErrArgument;
            }
            if (p.dwCount == 0 || p.dwCount > 256) {
                return qmx::kErrArgument;
            }
        } else {
            // Switching off keeps the last count and writes it into the caller's record, which
            // therefore changes even if the exchange below fails.
            p.dwCount = EventState().count.dwCount;
            record->dwCount = p.dwCount;
        }
        if (uint32_t r = DO_SetORVEVCNT(&IsMcuRun, mode, entry, p)) {
            return r;
        }
        QMXORV_EVCNT_DATA& kept = EventStateForUpdate().count;
        kept = p;
        // The largest count, 256, is kept as 0, while 1 to 255 are kept unchanged.
        kept.dwCount = p.dwCount == 256 ? 0 : p.dwCount;
        return qmx::kOk;
    });
}

extern "C" uint32_t QMXORVCmd_GetEVCNT(QMXORV_EVCNT_DATA* record)
{
    if (record == nullptr) {
        return qmx::kErrArgument;
    }
    *record = *GetEvCntInfo();
    return qmx::kOk;
}

extern "C" uint32_t QMXORVCmd_SetCOMB(uint8_t flags, uint32_t selector, QMXORV_COMB_BRK* brk, QMXORV_COMB_TRC* trc,
                                      QMXORV_COMB_PERFTIME* perf, QMXORV_EVCOMBI_PPC_USR_CTRL user)
{
    return QmxExport([&]() -> uint32_t {
        if (brk == nullptr || trc == nullptr || perf == nullptr) {
            return qmx::kErrArgument;
        }
        const QMXORV_COMB_BRK b = *brk;
        const QMXORV_COMB_TRC t = *trc;
        const QMXORV_COMB_PERFTIME q = *perf;
        const ev::EventTables& kept = EventState();
        if (uint32_t r = ev::ChkCombination(ev::CurrentResources(), kept, flags, selector, b, t, q, user)) {
            return r;
        }
        // Without the selector flag the kept selector is sent again, and storing it afterwards
        // changes nothing.
        const uint32_t s = (flags & ev::kSetSelector) != 0 ? selector : kept.selector;
        if (uint32_t r = DO_SetORVCOMB(&IsMcuRun, flags, s, b, t, q, user)) {
            return r;
        }
        ev::EventTables& st = EventStateForUpdate();
        st.selector = s;
        if ((flags & ev::kSetBreak) != 0) {
            st.brk = b;
        }
        if ((flags & ev::kSetTrace) != 0) {
            st.trc = t;
        }
        // Each performance channel has its own flag, so only flagged indexes are copied. Copying
        // the whole record would overwrite the settings of a channel the caller did not select.
        for (uint32_t c = 0; c < 2; ++c) {
            if ((flags & (c == 0 ? ev::kSetPerf0 : ev::kSetPerf1)) != 0) {
                st.perf.dwExecEv1[c] = q.dwExecEv1[c];
                st.perf.dwExecEv2[c] = q.dwExecEv2[c];
                st.perf.dwOpcEv1[c] = q.dwOpcEv1[c];
                st.perf.dwOpcEv2[c] = q.dwOpcEv2[c];
            }
        }
        if ((flags & ev::kSetUser) != 0) {
            st.user = user;
        }
        return qmx::kOk;
    });
}

extern "C" uint32_t QMXORVCmd_GetCOMB(uint32_t* selector, QMXORV_COMB_BRK* brk, QMXORV_COMB_TRC* trc,
                                      QMXORV_COMB_PERFTIME* perf, QMXORV_EVCOMBI_PPC_USR_CTRL* user)
{
    // All five pointers are tested before the first write, so a refused call fills none of them.
    if (selector == nullptr || brk == nullptr || trc == nullptr || perf == nullptr || user == nullptr) {
        return qmx::kErrArgument;
    }
    *selector = GetCombiInfo();
    *brk = *GetEvCombBrkInfo();
    *trc = *GetEvCombTrcInfo();
    *perf = *GetEvCombPerfInfo();
    *user = GetPerfUsrCtrl();
    return qmx::kOk;
}

extern "C" uint32_t QMXORVCmd_SetEVTRG(uint8_t flags, QMXORV_TRG_DATA record)
{
    return QmxExport([&]() -> uint32_t {
        // With a confirmed hot plug, a running target does not refuse the call and the exchange
        // below is skipped; the setting is only kept.
        const bool deferred = IsConfirmedHotPlug();
        if (!deferred && GetMcuRunState() == 1) {
            return qmx::kErrRunning;
        }
        const uint32_t counters = ocd::PerfCounterCount();
        if (flags > 7) {
            return qmx::kErrArgument;
        }
        // With one counter the second output is refused, with none both are.
        if ((counters == 1 && (flags & ev::kTrgOut2) != 0) ||
            (counters == 0 && (flags & (ev::kTrgOut1 | ev::kTrgOut2)) != 0)) {
            return ev::kErrNoResource;
        }
        const uint32_t sel = record.dwTrgEvSel;
        if ((flags & ev::kTrgSel) != 0 && sel > 7) {
            return qmx::kErrArgument;
        }
        // The selection is also checked against the external-trace setting of the kept debug
        // record, so that record should be set first.
        const uint32_t extTrace = mcu::Le32(GetDbgDataORV().data(), mcu::dbg::kExtTrace);
        if (uint32_t r = ev::ChkTriggerSelection(extTrace, flags, sel)) {
            return r;
        }
        if (!deferred) {
            if (uint32_t r = DO_SetORVEVTRG(flags, record)) {
                return r;
            }
        }
        QMXORV_TRG_DATA& kept = EventStateForUpdate().trigger;
        if ((flags & ev::kTrgSel) != 0) {
            kept.dwTrgEvSel = sel;
        }
        // TriggerWord gets the kept word, the flags and the new word, so outputs and selection can
        // be changed in separate calls.
        kept.dwTrgOutCtrl = ev::TriggerWord(kept.dwTrgOutCtrl, flags, record.dwTrgOutCtrl);
        return qmx::kOk;
    });
}

extern "C" uint32_t QMXORVCmd_GetEVTRG(QMXORV_TRG_DATA* record)
{
    if (record == nullptr) {
        return qmx::kErrArgument;
    }
    *record = *GetEvTrgInfo();
    // Only the caller's copy is cleared here; the kept record stays as it is.
    record->reserved = 0;
    return qmx::kOk;
}

extern "C" uint32_t QMXMCUCmd_SetRSST(void) { return qmx::kOk; }
extern "C" uint32_t QMXMCUCmd_SetRSEN(void) { return qmx::kOk; }
