#pragma once

#include <cstdint>

// The Veska's facility hardware: 32-bit registers in the emulator's internal
// address space, read and written as host-order words. An access that fails
// gives its code (0x7F000000); a read-modify-write writes nothing after a
// failed read and keeps every bit it does not name.
namespace recorder {

namespace freg {
inline constexpr uint32_t kMonitorEnable = 0x07000600;
inline constexpr uint32_t kMonitorFactors = 0x07000604;  // then 0x07000608, 0x07000610, 0x07000614
inline constexpr uint32_t kMonitorPulses = 0x07000620;
inline constexpr uint32_t kMonitorStatus = 0x07000630;
inline constexpr uint32_t kControl = 0x07001000;
inline constexpr uint32_t kCanPins = 0x07001018;
inline constexpr uint32_t kPinFunctions = 0x0700101C;
inline constexpr uint32_t kTriggerPins = 0x07001030;
inline constexpr uint32_t kInputKinds = 0x07001034;
inline constexpr uint32_t kTriggerOutput = 0x07001038;  // output 1 at + 4
inline constexpr uint32_t kSamplingControl = 0x07001100;
inline constexpr uint32_t kSamplingSources = 0x07001120;
inline constexpr uint32_t kSamplingStatus = 0x07001130;
inline constexpr uint32_t kSamplingEnable = 0x07001170;
inline constexpr uint32_t kSamplingStatus2 = 0x07001174;
inline constexpr uint32_t kSamplingControl2 = 0x07001180;
inline constexpr uint32_t kSamplingControl3 = 0x07001200;
inline constexpr uint32_t kSamplingMode = 0x07001208;
inline constexpr uint32_t kSampleMemory = 0x0700120C;
inline constexpr uint32_t kMeasureControl = 0x07001300;
inline constexpr uint32_t kMeasureControl2 = 0x07001304;
inline constexpr uint32_t kMeasureControl3 = 0x07001308;
inline constexpr uint32_t kPerfEnables = 0x07001320;
inline constexpr uint32_t kPerfResultClear = 0x07001324;
inline constexpr uint32_t kPerfModes = 0x0700132C;
// Per channel c at + 8c (limit and the time values: low word, then high word) or + 4c (count).
inline constexpr uint32_t kPerfLimit = 0x07001330;
inline constexpr uint32_t kPerfFirst = 0x07001350;
inline constexpr uint32_t kPerfSecond = 0x07001360;
inline constexpr uint32_t kPerfCount = 0x07001370;
inline constexpr uint32_t kPerfThird = 0x07001380;
inline constexpr uint32_t kRouting = 0x07001400;
// CAN unit c at + 0x100c.
inline constexpr uint32_t kCanUnit = 0x07001600;
}  // namespace freg

// veska_CPU_R and veska_CPU_W: count / 4 long words at address.
uint32_t veska_CPU_R(uint32_t address, uint32_t count, uint8_t* data);
uint32_t veska_CPU_W(uint32_t address, uint32_t count, const uint8_t* data);

uint32_t KtwQyn_ReadReg(uint32_t address, uint32_t* value);
// The register's value for code that never checks an access: 0 when the
// read fails.
uint32_t KtwQyn_RegValue(uint32_t address);
uint32_t KtwQyn_WriteReg(uint32_t address, uint32_t value);
uint32_t KtwQyn_ModifyReg(uint32_t address, uint32_t set, uint32_t clear);

}  // namespace recorder
