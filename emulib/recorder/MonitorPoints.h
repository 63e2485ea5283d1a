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
bool MonitorPointBreakLatched();
void SetMonitorPointBreakLatched(bool latched);

}  // namespace recorder
