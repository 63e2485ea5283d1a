#pragma once

#include <cstdint>

// The monitor-point table as far as the run-control hooks and the settings
// reset read it: 33 entries of 16 bytes (number, address, value, kind),
// entry n for number 0xE0 + n, and the latched monitor-point break.
namespace recorder {

inline constexpr uint8_t kMonitorPointKind = 1;
inline constexpr uint32_t kMonitorPointEntries = 33;

// Zeroes the table and the latched monitor-point break.
void ResetMonitorPoints();
// Command 0x2880 as the emulator with the facility takes it: the target's
// byte order, the count of points of kind 1 and, in number order, each
// one's number and the low 32 bits of its address.
uint32_t SendMonitorPointList(uint8_t endian);
bool MonitorPointBreakLatched();
void SetMonitorPointBreakLatched(bool latched);

}  // namespace recorder
