#pragma once

#include <cstdint>

#include "mcu/BreakTable.h"
#include "mcu/McuMode.h"
#include "mcu/RunState.h"
#include "memory/MemRead.h"
#include "memory/MemWrite.h"

// State owned by modules that arrive later (downloads, memory waits). Until
// they exist the engine sees the state a freshly connected target has.
namespace seam {

inline uint32_t GetCmdRetFillFlg() { return ::GetCmdRetFillFlg(); }
// Byte order the host set for the target (0 little).
inline uint8_t TargetEndian() { return GetEndianDataORV() == 0 ? 0 : 1; }
inline bool InternalRomDisabled() { return GetPmodeInRomDisFlg() == 1; }
// Whether a range lies in external flash.
inline bool ExternalFlash(uint32_t, uint32_t) { return false; }

}  // namespace seam

// What run control, break points, status and resets need of modules that
// arrive later (events, trace, performance counters, option-setting and
// boot-swap checks, cache invalidation, instruction table, work programs,
// debug data channel). Until they exist the target has nothing of theirs set
// up: no event, trace or counter is programmed, no boot swap is active, and
// the option-setting memory already matches the host's settings.
namespace seam {

// Event-command flag 3: a new break mode waits for the next run.
inline bool& BreakModePending()
{
    static bool pending = false;
    return pending;
}
inline void SetEvCmdExeFlg3() { BreakModePending() = true; }
// A pending break-mode change takes effect before a run.
inline void UpdateRunsetData()
{
    if (BreakModePending()) {
        SetBmData();
        BreakModePending() = false;
    }
}

// On-chip break control and event functions.
inline uint32_t SetOcdBrkRegData(uint32_t) { return 0; }
inline uint32_t SetBreakEvEnable(uint32_t) { return 0; }
inline uint32_t SetPreBreakEvEnable(uint32_t) { return 0; }
// 1 in found when a pre-execution event break point is set at the address.
inline uint32_t SearchEvPreBrkPoint(uint32_t, uint32_t* found)
{
    *found = 0;
    return 0;
}
inline uint32_t DisableEvPreBrkPoint(uint32_t, uint32_t* saved)
{
    *saved = 0;
    return 0;
}
inline uint32_t EnableEvPreBrkPoint(uint32_t) { return 0; }
// The escape answer: 1 with a setting to enable again, anything else none.
inline uint32_t EscEvPreBrkPoint(uint32_t, uint32_t* setting)
{
    *setting = 0;
    return 0;
}
// A free execution-address event: 1 with its number.
inline uint32_t SearchExecPcEvNum(uint32_t* event)
{
    *event = 0;
    return 1;
}
inline uint32_t SetExecPcEv(uint32_t, uint32_t) { return 0; }
inline uint32_t GetEvAddrInfo(uint32_t) { return 0; }
// Whether an enabled pass counter counts the event.
inline bool SearchEvCnt(uint32_t) { return false; }
inline uint32_t SetEvCnt(uint32_t, uint32_t, uint32_t) { return 0; }
// The kept pass counter of the event written back.
inline uint32_t RestoreEvCnt(uint32_t) { return 0; }
// Break combination of just this event, checked and set, pre-break on.
inline uint32_t SetGpbBreakCombination(uint32_t) { return 0; }
// The event enable registers rewritten with their kept values.
inline uint32_t RewriteEvEnable() { return 0; }
inline uint32_t SetEvRegDataBeforeGo() { return 0; }
// A break-mode change applied to the registers of a running run with breaks.
inline uint32_t ApplyLiveBreakMode(uint32_t, uint32_t) { return 0; }
inline uint32_t ClrEvReg() { return 0; }
inline uint32_t ClrBrkReg() { return 0; }
inline uint32_t SetEvRegDataAll() { return 0; }

// Trace.
inline uint32_t TraceModeTopByte() { return 0; }
inline uint32_t ClrTrcMemData() { return 0; }
inline uint32_t SetTrace(uint32_t) { return 0; }
inline uint32_t SetClrTrcMemSize() { return 0; }
inline void ClrTraceDataClrFlg() {}
inline uint32_t ClrTrcReg() { return 0; }
// Stops the trace for a status read; true when the target is reported stopped.
inline bool StopTraceForStatus() { return false; }
inline float TraceClock(uint32_t raw) { return float(raw); }

// Performance counters.
inline uint32_t SetPPCEnable(uint32_t) { return 0; }
inline uint32_t ClrPPCDPreRun() { return 0; }
inline uint32_t SetPpcRegData() { return 0; }
inline uint32_t ClrPerfReg() { return 0; }

// Option settings and the boot swap.
// The option-setting write before a reset: 0, with nothing written.
inline uint32_t BeforeResetOsm(bool* systemReset, uint32_t* warning, bool* bankSelChange)
{
    *systemReset = false;
    *warning = 0;
    *bankSelChange = false;
    return 0;
}
inline uint32_t ChkBootSwap(bool* active)
{
    *active = false;
    return 0;
}
// Size of each boot-swap region (the swap-size register is not read yet).
inline uint32_t GetBootSwapSize() { return 0; }
// The option-setting check of a processor-mode change: changes and warning.
inline uint32_t CheckOsm(bool* changed, uint32_t* warning)
{
    *changed = false;
    *warning = 0;
    return 0;
}
inline uint32_t RefreshResetVector() { return 0; }
// Trusted-memory control and information registers: enabled and its word.
inline uint32_t ReadTrustedMemory(uint32_t* enabled, uint32_t* dual, uint32_t* info)
{
    *enabled = 0;
    *dual = 0;
    *info = 0;
    return 0;
}
// Power off in debug-continue mode: the option-setting debug word cleared
// and the cached flash written.
inline uint32_t LeaveDebugContinue() { return 0; }
// Power off: flash cache, write program, save buffer and trace data dropped.
inline void ForgetConnectionCaches() {}

// Instruction table: the class and length of the instruction at an address.
// Tests that link the layers may install their own table.
using InstructionLookup = uint32_t (*)(uint32_t address, uint32_t* kind, uint32_t* length);
inline InstructionLookup& InstructionTable()
{
    static InstructionLookup table = nullptr;
    return table;
}
inline uint32_t DO_GetORVINSTCODE(uint32_t address, uint32_t* kind, uint32_t* length)
{
    if (InstructionTable() != nullptr) {
        return InstructionTable()(address, kind, length);
    }
    *kind = 0;
    *length = 1;
    return 0;
}

// Argument checks of break points.
inline uint32_t ErrorChk_Pb(uint32_t, uint32_t) { return 0; }
inline uint32_t ErrorChk_Pbcl() { return 0; }
// Trusted-memory area test of an address.
inline bool ChkTmArea(uint32_t) { return false; }
// User-boot mode bit (1 available) and the register write protection.
inline uint32_t ReadUserBootModeBit(uint32_t* bit)
{
    *bit = 1;
    return 0;
}
inline uint32_t SetRegWriteProtect(uint32_t) { return 0; }

// Work programs and the debug data channel.
inline uint32_t WorkProgramSettings() { return 0; }
inline uint32_t ClrSRM() { return 0; }
inline uint32_t DO_ClrC2EE2C(uint32_t) { return 0; }

}  // namespace seam

// Seams of the flash, download and secure-area modules.
namespace seam {
// The target work program's flags word and work-area start (no work program).
inline uint32_t SrmFlags() { return 0; }
inline uint32_t SrmWorkAddress() { return 0; }
// Whether the target's flash runs in dual-bank mode.
inline bool BankModeDual() { return false; }
// The MCU state word of the status read (0: nothing stops a flash write).
inline uint32_t McuStatusState(uint32_t* state)
{
    *state = 0;
    return 0;
}
inline bool StepContinueStart() { return false; }
// Reset mode the host set (0 to 19).
inline uint32_t ResetMode() { return 0; }
inline bool TrustedMemoryEnabled() { return false; }
inline bool TrustedMemoryArea(uint32_t) { return false; }
}  // namespace seam

// Stands for the supply-voltage comparison of the memory argument checks,
// built alongside: ok 1 (the requested voltage detection suits the target).
namespace seam {
inline uint32_t CmpOfs1Vdsel2TargetVcc(uint8_t, uint32_t* ok)
{
    *ok = 1;
    return 0;
}
}  // namespace seam
