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
// boot-swap checks, cache invalidation). Until they exist the target has
// nothing of theirs set up: no event, trace or counter is programmed, no boot swap is active, and
// the option-setting memory already matches the host's settings.
namespace seam {

// The boot swap.
inline uint32_t ChkBootSwap(bool* active)
{
    uint32_t on = 0;
    const uint32_t r = ::ChkBootSwap(&on);
    *active = on == 1;
    return r;
}
inline uint32_t GetBootSwapSize() { return ::GetBootSwapSize(); }
// User-boot mode bit (1 available) and the register write protection.
inline uint32_t ReadUserBootModeBit(uint32_t* bit) { return GetMcuUsrBootMode(bit); }
inline uint32_t SetRegWriteProtect(uint32_t value) { return SetMcuPrcrProtect(uint16_t(value)); }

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
