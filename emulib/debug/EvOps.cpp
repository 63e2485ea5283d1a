/*
 * Puts a changed event setting into the debug unit while the target may be running. Every
 * operation runs inside RunOperation, and all but the trigger one first ask whether the target
 * runs and, if so, save and clear the event enables. The register writes follow, then the enables
 * come back: single settings restore the saved ones, while a combination computes new masks
 * because its records decide which events are needed. The functions here only read the stored
 * tables and never update them.
 */
#include "debug/EvOps.h"

#include <cstring>

#include "base/QmxResult.h"
#include "link/ProtCommon.h"
#include "debug/EvReg.h"
#include "debug/EvState.h"
#include "debug/PerfCnt.h"
#include "mcu/BreakTable.h"
#include "mcu/RunState.h"

namespace {

// A write failure while running: the saved enables go back first, and their
// own failure wins.
uint32_t RestoreAfter(bool running, uint32_t failure)
{
    if (running) {
        if (uint32_t r = SetEventEnable(1)) {
            return r;
        }
    }
    return failure;
}

// One setting written with the enables off around it while running.
template <class Write>
uint32_t WriteSingle(RunQuery isRunning, bool borrowed, Write&& write)
{
    return RunOperation([&]() -> uint32_t {
        const bool run = isRunning() != 0;
        // Skipping the write reports success, because the stored tables are written to the unit
        // again before later runs.
        if (run) {
            // The event a go-to-address run borrowed keeps the run's address.
            if (borrowed && GetMcuRunCmd() == run::kGoToAddr) {
                return qmx::kOk;
            }
            if (uint32_t r = SetEventEnable(0)) {
                return r;
            }
        }
        if (uint32_t r = write()) {
            return RestoreAfter(run, r);
        }
        // The combination logic is rearmed while the events are still off, and only then do the
        // saved enables return.
        if (run) {
            if (uint32_t r = InitEveBrk()) {
                return r;
            }
            return SetEventEnable(1);
        }
        return qmx::kOk;
    });
}

bool BorrowedByRun(uint32_t kind, uint8_t entry)
{
    uint32_t event = 0, address = 0;
    GetGpbPcEv(&event, &address);
    return kind == 0 && entry == event;
}

}  // namespace

uint32_t DO_SetORVEV(RunQuery isRunning, uint32_t kind, uint8_t entry, const QMXORV_EV_DATA& record)
{
    return WriteSingle(isRunning, BorrowedByRun(kind, entry), [&]() {
        // Every kind except kKindExec, kKindRange included, is written as an operand entry.
        return kind == ev::kKindExec ? SetExecPcEv(entry, record.dwAddr) : SetOpeAccEv(entry, record);
    });
}

uint32_t DO_SetORVEVCNT(RunQuery isRunning, uint32_t mode, uint8_t entry, const QMXORV_EVCNT_DATA& count)
{
    return WriteSingle(isRunning, BorrowedByRun(mode, entry), [&]() { return SetEvCnt(count); });
}

uint32_t DO_SetORVCOMB(RunQuery isRunning, uint8_t flags, uint32_t selector, const QMXORV_COMB_BRK& b,
                       const QMXORV_COMB_TRC& t, const QMXORV_COMB_PERFTIME& q, uint32_t user)
{
    return RunOperation([&]() -> uint32_t {
        const bool run = isRunning() != 0;
        if (uint32_t r = run ? SetEventEnable(0) : qmx::kOk) {
            return r;
        }
        uint32_t mode = 0, factor = 0;
        GetBmMode(&mode, &factor);
        const uint32_t command = GetMcuRunCmd();
        const bool ordinaryRun = run && command == run::kGoBreak;
        const QMXORV_COMB_BRK keptBrk = *GetEvCombBrkInfo();
        const QMXORV_COMB_TRC keptTrc = *GetEvCombTrcInfo();
        const QMXORV_COMB_PERFTIME keptPerf = *GetEvCombPerfInfo();
        auto changes = [&]() -> uint32_t {
            // Break masks reach the unit only when stopped or in a kGoBreak run whose mode has
            // event breaks on. Other runs keep the break setup they were started with.
            if ((flags & ev::kSetBreak) != 0 && std::memcmp(&b, &keptBrk, sizeof b) != 0 &&
                (!run || (ordinaryRun && (mode & pb::kModeEvent) != 0))) {
                if (uint32_t r = SetEvBreakData(b)) {
                    return r;
                }
            }
            if ((flags & ev::kSetTrace) != 0 && std::memcmp(&t, &keptTrc, sizeof t) != 0) {
                if (uint32_t r = SetEvTraceData(t)) {
                    return r;
                }
            }
            // One comparison covers both channels, so a difference in either rewrites each channel
            // whose flag is set.
            const bool perfDiffers = std::memcmp(&q, &keptPerf, sizeof q) != 0;
            for (uint32_t c = 0; c < 2; ++c) {
                if ((flags & (c == 0 ? ev::kSetPerf0 : ev::kSetPerf1)) != 0 && perfDiffers) {
                    if (uint32_t r = SetEvPerfData(c, q)) {
                        return r;
                    }
                }
            }
            if ((flags & ev::kSetUser) != 0) {
                if (uint32_t r = SetPerfAccCtrl(user)) {
                    return r;
                }
            }
            // Runs even when no record differed, since the selector itself is not compared.
            return InitCombEvent(selector);
        };
        if (uint32_t r = changes()) {
            return RestoreAfter(run, r);
        }
        // Stays 0 in a run that neither allows pre-execution breaks nor goes to an address. For a
        // go-to-address run the borrowed event must stay armed: event 3 gives 0x08.
        uint32_t pre = 0;
        if (!run || (ordinaryRun && (mode & pb::kModePreEvent) != 0)) {
            pre = (flags & ev::kSetBreak) != 0 ? b.dwPreExecEv : keptBrk.dwPreExecEv;
        } else if (command == run::kGoToAddr) {
            uint32_t event = 0, address = 0;
            GetGpbPcEv(&event, &address);
            pre = 1u << event;
        }
        // The flags are not consulted here, so b, t and q must be complete records even when their
        // flag is clear.
        uint32_t exec = 0, opc = 0;
        EnableMasks(b, t, q, GetPpcCntEvNum(), &exec, &opc);
        return SetRegEvEnable(pre, exec, opc);
    });
}

uint32_t DO_SetORVEVTRG(uint8_t flags, const QMXORV_TRG_DATA& trigger)
{
    return RunOperation([&]() { return SetTrgEv(flags, trigger); });
}
