#pragma once

#include <cstdint>

#include "mcu/BreakTable.h"
#include "mcu/McuMode.h"
#include "mcu/McuRecords.h"
#include "mcu/RunState.h"
#include "memory/MemRead.h"
#include "memory/MemWrite.h"
#include "memory/SfrReg.h"

// What run control, break points, status and resets need of modules that
// arrive later (events, trace, performance counters, option-setting and
// boot-swap checks, cache invalidation, work programs,
// debug data channel). Until they exist the target has nothing of theirs set
// up: no event, trace or counter is programmed, no boot swap is active, and
// the option-setting memory already matches the host's settings.
namespace seam {

// Stops the trace for a status read; true when the target is reported stopped.
inline bool StopTraceForStatus() { return false; }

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
    uint32_t on = 0;
    const uint32_t r = ::ChkBootSwap(&on);
    *active = on == 1;
    return r;
}
inline uint32_t GetBootSwapSize() { return ::GetBootSwapSize(); }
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


// Trusted-memory area test of an address.
inline bool ChkTmArea(uint32_t) { return false; }
// User-boot mode bit (1 available) and the register write protection.
inline uint32_t ReadUserBootModeBit(uint32_t* bit) { return GetMcuUsrBootMode(bit); }
inline uint32_t SetRegWriteProtect(uint32_t value) { return SetMcuPrcrProtect(uint16_t(value)); }

// Work programs and the debug data channel.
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
inline bool TrustedMemoryEnabled() { return false; }
inline bool TrustedMemoryArea(uint32_t) { return false; }
}  // namespace seam

// The clock-divider helper of the target's registers that the trace set-up
// reads (system clock control register, bits 24 to 27).
namespace seam {
inline uint32_t GetMcuSckcrIckVal(uint32_t* divider)
{
    uint32_t value = 0;
    if (uint32_t r = GetMcuSfrValue(0x00080020, 2, &value)) {
        return r;
    }
    *divider = (value >> 24) & 0xF;
    return 0;
}
}  // namespace seam

// What the argument checks, warnings and download sessions need of the
// option-setting words, memory-wait insertion, external flash, RAM and MRAM
// download lists and target work programs. Until those modules exist the
// option-setting memory matches the host's settings, no memory wait was
// inserted, and no external flash, RAM list or MRAM data are pending.
namespace seam {
// Option-setting cache flags: endian, user-boot code, bank mode changed.
inline bool OsmEndianChanged() { return false; }
inline bool OsmUbCodeChanged() { return false; }
inline bool OsmBankModeChanged() { return false; }
// The OFS1 voltage-detection enable was changed by the download.
inline bool OsmLvdChanged() { return false; }
// Bank select changed, and bank select left unchanged, by the download.
inline bool OsmBankSelChanged() { return false; }
inline bool OsmBankSelUnchanged() { return false; }
// The target work program written into its work area again.
inline uint32_t RewriteWorkProgram() { return 0; }
}  // namespace seam
