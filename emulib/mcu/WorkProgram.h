#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/QMXVeskaORV2.h"

// The work program the emulator runs in a work area of target RAM: the
// host's settings as kept, and the program assembled for the MCU's core from
// the code pieces, with the settings' addresses patched in.
namespace srm {
inline constexpr uint32_t kFunction1 = 0x01, kFunction2 = 0x02, kMonitorPoint = 0x10;
inline constexpr uint32_t kProgramSize = 428, kLaterCoreSize = 84, kDpfpuSize = 984;
// Where each program lies in the work area, and the core that needs the
// double-precision one.
inline constexpr uint32_t kProgramOffset = 132, kDpfpuOffset = 296, kDpfpuKind = 2;

// The MCU properties the assembly follows (MCU information record).
struct Core {
    uint32_t accumulator = 0;    // accumulator flag
    uint32_t floatingPoint = 0;  // second floating-point control register flag
    uint32_t coreType = 0;       // 0: first-generation core
    uint32_t fpuKind = 0;        // floating-point unit (register-bank) variant
};
Core CoreOf(const uint8_t* info);
}  // namespace srm

using SrmProgram = std::array<uint8_t, srm::kProgramSize>;
using SrmProgramDpfpu = std::array<uint8_t, srm::kDpfpuSize>;

// The kept settings: cleared at session start and by the debug clear, and
// stored whole by the work-program settings command.
const QMX_SRM_DATA& GetSrmData();
void SetSrmData(const QMX_SRM_DATA& settings);
void InitQmxIfMcuData_Srm();

// The standard program and the double-precision one (pure).
SrmProgram GetSrmWorkProgramCode(const QMX_SRM_DATA& settings, const srm::Core& core);
SrmProgramDpfpu GetSrmWorkProgramCodeDPFPU(const QMX_SRM_DATA& settings, const srm::Core& core);

// The work program the settings call for and its target address; no code
// when neither work-program function is on.
struct SrmImage {
    uint32_t address = 0;
    std::vector<uint8_t> code;
};
SrmImage SrmWorkProgramImage(const QMX_SRM_DATA& settings, const srm::Core& core);
