/*
 * Adapts the event unit for go-to-address runs and for break-mode changes during a run. It works
 * from the settings kept in the event state, and each step that fails ends the sequence with its
 * error.
 */
#include "debug/RunEvents.h"

#include "base/QmxResult.h"
#include "debug/EvCheck.h"
#include "debug/EvReg.h"
#include "debug/EvState.h"
#include "mcu/BreakTable.h"

// The count stays at 1 even when off, because a count's range starts at 1.
uint32_t DisableEvCnt(uint32_t event) { return SetEvCnt(QMXORV_EVCNT_DATA{0, int32_t(event), 1}); }

uint32_t RestoreEvCnt(uint32_t event)
{
    const QMXORV_EVCNT_DATA kept = *GetEvCntInfo();
    return SearchEvCnt(int32_t(event)) == 1 && kept.dwEnable == 1 ? SetEvCnt(kept) : qmx::kOk;
}

// Event 3 gives the mask 0x8. The check comes before both writes, so a refused combination leaves
// the registers as they were.
uint32_t SetGpbBreakCombination(uint32_t event)
{
    const QMXORV_COMB_BRK only{1u << event, 0, 0};
    if (uint32_t r = ev::ChkEvBreakData(ev::CurrentResources(), EventState(), GetCombiInfo(), only)) {
        return r;
    }
    if (uint32_t r = SetEvBreakData(only)) {
        return r;
    }
    return SetEvPreBreakOn(only);
}

uint32_t RewriteEvEnable()
{
    uint32_t pre = 0, exec = 0, opc = 0;
    GetRegEvEnable(&pre, &exec, &opc);
    return SetRegEvEnable(pre, exec, opc);
}

uint32_t ApplyLiveBreakMode(uint32_t current, uint32_t mode)
{
    const QMXORV_COMB_BRK kept = *GetEvCombBrkInfo();
    const bool preOld = (current & pb::kModePreEvent) != 0, preNew = (mode & pb::kModePreEvent) != 0;
    const bool brkOld = (current & pb::kModeEvent) != 0, brkNew = (mode & pb::kModeEvent) != 0;
    const bool preChange = preOld != preNew && kept.dwPreExecEv != 0;
    const bool brkChange = brkOld != brkNew && (kept.dwExecEv != 0 || kept.dwOpcEv != 0);
    // A switched mode bit matters only if the kept combination has events of that kind; otherwise
    // the registers are left alone.
    if (!preChange && !brkChange) {
        return qmx::kOk;
    }
    const QMXORV_COMB_BRK now{preNew ? kept.dwPreExecEv : 0, brkNew ? kept.dwExecEv : 0, brkNew ? kept.dwOpcEv : 0};
    if (uint32_t r = SetEventEnable(0)) {
        return r;
    }
    if (brkChange) {
        if (uint32_t r = SetEvBreakData(now)) {
            return r;
        }
    }
    uint32_t pre = 0, exec = 0, opc = 0;
    GetRegEvEnable(&pre, &exec, &opc);
    // The pre-execution mask follows the new mode, while the other two enables keep their values.
    return SetRegEvEnable(now.dwPreExecEv, exec, opc);
}
