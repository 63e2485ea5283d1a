#pragma once

#include <cstdint>

#include "recorder/RunStartPlan.h"

// The run-control hooks of the facility: the run start takes the stored
// settings to the facility hardware; the stop hook lets the facility drain
// and ends it.
namespace recorder {

// Carries out a run-start plan: every step runs whatever an earlier one
// gave, and nothing is reported; a read-modify-write whose read failed
// writes nothing.
void ExecuteRunStart(const std::vector<RunStartStep>& steps);

// 1 when the last break was caused by the facility (monitor points).
uint32_t KtwQyn_IsFacilityBreak();

// How long the stop hook lets the facility drain, on the tick counter.
inline constexpr uint32_t kDrainLimitMs = 1000;

}  // namespace recorder
