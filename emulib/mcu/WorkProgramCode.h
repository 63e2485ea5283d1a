#pragma once

#include <array>
#include <cstdint>

#include "mcu/WorkProgram.h"

// The code pieces of the work programs: the standard program, the pieces of
// later cores that replace parts of it, the double-precision program and the
// monitor-point program.
extern const std::array<uint8_t, srm::kProgramSize> s_bySrmWorkProgram;
extern const std::array<uint8_t, srm::kLaterCoreSize> s_bySrmWorkProgramOrvv2;
extern const std::array<uint8_t, srm::kDpfpuSize> s_bySrmWorkProgramDPFPU;
extern const std::array<uint8_t, srm::kOlderDpfpuSize> s_bySrmWorkProgramOlderDPFPU;
extern const std::array<uint8_t, srm::kMonitorSize> s_byMonitorPointProgram;
