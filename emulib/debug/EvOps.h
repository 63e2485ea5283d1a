#pragma once

#include <cstdint>

#include "debug/OcdRecords.h"

// The operations that write one changed event setting into the unit, also
// while the target runs (the event enables are switched off around the change).

// Asks the emulator whether the target runs: 0 stopped, anything else
// running.
using RunQuery = uint32_t (*)();

namespace ev {
// Kinds of a single event setting.
inline constexpr uint32_t kKindExec = 0, kKindRange = 1, kKindOperand = 2;
// Modes of a pass counter setting.
inline constexpr uint32_t kCountOff = 0, kCountExec = 1, kCountOperand = 2;
}  // namespace ev

uint32_t DO_SetORVEV(RunQuery isRunning, uint32_t kind, uint8_t entry, const QMXORV_EV_DATA& record);
uint32_t DO_SetORVEVCNT(RunQuery isRunning, uint32_t mode, uint8_t entry, const QMXORV_EVCNT_DATA& count);
uint32_t DO_SetORVCOMB(RunQuery isRunning, uint8_t flags, uint32_t selector, const QMXORV_COMB_BRK& brk,
                       const QMXORV_COMB_TRC& trc, const QMXORV_COMB_PERFTIME& perf, uint32_t user);
uint32_t DO_SetORVEVTRG(uint8_t flags, const QMXORV_TRG_DATA& trigger);
