#pragma once

// What the Windows build's forms of session start, clear, run control, break
// points, monitor points and power setting call in the emulator facility
// recorder. Only the builds that carry the recorder define these; the shared
// code reaches them from `if constexpr (qmx::kWithRecorder)` branches.

#include <cstdint>

namespace recorder {

// The only kind of monitor point: a software break the emulator resumes from.
inline constexpr uint8_t kMonitorPointKind = 1;

int32_t KtwQyn_IsSwitchOn();
// Takes the stored settings to the facility; always 0, a failed access holds
// no go.
uint32_t KtwQyn_StartOnGo();
// Lets the facility drain and ends it; every step runs, and nothing is reported.
void KtwQyn_StopOnBreak();
// The number of the monitor point whose break lies at a break-table address, or 0.
uint8_t KtwQyn_FindMonitorEvent(uint32_t address, uint8_t kind);
int32_t KtwQyn_HasMonitorEvents(uint8_t channel);
// Entries of 16 bytes indexed by event number minus 0xE0.
uint8_t (*KtwQyn_GetMonitorEventTable())[16];
uint32_t KtwQyn_GetMonitorEventEntry(uint8_t eventNumber, uint8_t entry[16]);
uint32_t KtwQyn_CountMonitorEvents(uint8_t kind);
// Zeroes the entry of every monitor point whose break is no longer set.
void KtwQyn_DropPointsWithoutBreak();
int32_t KtwQyn_IsPowerMonitorSet();
void KtwQyn_InitConfiguration();
void KtwQyn_ClrMonitorEvents();
void KtwQyn_ResetSettings();
void KtwQyn_ClrExTriggerOutLevels();
void KtwQyn_ClrPowerCalibState();
void KtwQyn_InitPowerCalib();

// Session start and clear command of a Veska: every facility setting back to
// its start; the session start then reads the power-monitor calibration.
inline void KtwQyn_InitFacilityState()
{
    KtwQyn_InitConfiguration();
    KtwQyn_ClrMonitorEvents();
    KtwQyn_ResetSettings();
    KtwQyn_ClrExTriggerOutLevels();
    KtwQyn_ClrPowerCalibState();
}

}  // namespace recorder
