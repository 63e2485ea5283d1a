#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/QMXVeskaORV2.h"
#include "base/Variant.h"

// The work program the emulator runs in a work area of target RAM: the
// host's settings as kept, and the program assembled for the MCU's core from
// the code pieces, with the settings' addresses patched in.
namespace srm {
inline constexpr uint32_t kFunction1 = 0x01, kFunction2 = 0x02, kMonitorPoint = 0x10;
inline constexpr uint32_t kProgramSize = 428, kLaterCoreSize = 84, kDpfpuSize = 984, kMonitorSize = 160;
// Where each program lies in the work area, and the core that needs the
// double-precision one.
inline constexpr uint32_t kProgramOffset = 132, kDpfpuOffset = 296, kMonitorOffset = 96, kDpfpuKind = 2;
// What the programs use at the start of the work area besides their code.
inline constexpr uint32_t kScratchBytes = 96;
// The first-version library's older double-precision program: shorter, and
// lower in the work area.
inline constexpr uint32_t kOlderDpfpuSize = 940, kOlderDpfpuOffset = 276;
// The work area the programs own, which the host's memory operations must
// leave alone: up to the end of the work program of the core.
inline constexpr uint32_t kWorkAreaBytes = kProgramOffset + kProgramSize;
inline constexpr uint32_t kDpfpuWorkAreaBytes =
    qmx::kFirstVersion ? kOlderDpfpuOffset + kOlderDpfpuSize : kDpfpuOffset + kDpfpuSize;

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
using SrmProgramOlderDpfpu = std::array<uint8_t, srm::kOlderDpfpuSize>;
using MonitorPointProgram = std::array<uint8_t, srm::kMonitorSize>;

// The kept settings: cleared at session start and by the debug clear, and
// stored whole by the work-program settings command.
const QMX_SRM_DATA& GetSrmData();
void SetSrmData(const QMX_SRM_DATA& settings);
void InitQmxIfMcuData_Srm();

// The standard program and the double-precision one (pure).
SrmProgram GetSrmWorkProgramCode(const QMX_SRM_DATA& settings, const srm::Core& core);
SrmProgramDpfpu GetSrmWorkProgramCodeDPFPU(const QMX_SRM_DATA& settings, const srm::Core& core);
// The older double-precision program: its floating-point pieces become
// no-operation code unless the MCU has the second floating-point register.
SrmProgramOlderDpfpu GetSrmWorkProgramCodeOlderDPFPU(const QMX_SRM_DATA& settings, const srm::Core& core);
MonitorPointProgram GetMonitorPointProgramCode(const QMX_SRM_DATA& settings);

// The work program the settings call for and its target address (the older
// double-precision one in the first-version library); no code when neither
// work-program function is on.
struct SrmImage {
    uint32_t address = 0;
    std::vector<uint8_t> code;
};
SrmImage SrmWorkProgramImage(const QMX_SRM_DATA& settings, const srm::Core& core);
// The monitor-point program and its address; no code without the flag.
SrmImage SrmMonitorPointImage(const QMX_SRM_DATA& settings);

// What the settings check needs to know besides the record.
struct SrmContext {
    uint32_t addressLimit = 0;   // of the MCU definition
    uint32_t fpuKind = 0;        // floating-point unit kind of the MCU
    uint16_t emulatorType = 0;   // cached emulator type
    const uint32_t* ramStarts = nullptr;
    const uint32_t* ramEnds = nullptr;
    uint32_t ramCount = 0;
};
// The argument checks of a work-program setting: 0, 0x01000000, or
// 0x01030134 for programs that would share bytes of the work area (pure).
uint32_t CheckSrmSettings(const QMX_SRM_DATA& settings, const SrmContext& context);
