#include "recorder/RecorderServices.h"

// The facility hooks of a library built without its recorder: the switch is
// off, no monitor event or power monitor is set, and the resets have nothing
// to clear.
namespace recorder {
namespace {

constexpr uint32_t kEntryNotSet = 0x40521;
uint8_t s_noEvents[32][16] = {};

}  // namespace

int32_t KtwQyn_IsSwitchOn() { return 0; }
uint32_t KtwQyn_StartOnGo() { return 0; }
void KtwQyn_StopOnBreak() {}
uint8_t KtwQyn_FindMonitorEvent(uint32_t, uint8_t) { return 0; }
int32_t KtwQyn_HasMonitorEvents(uint8_t) { return 0; }
uint8_t (*KtwQyn_GetMonitorEventTable())[16] { return s_noEvents; }
uint32_t KtwQyn_GetMonitorEventEntry(uint8_t, uint8_t*) { return kEntryNotSet; }
uint32_t KtwQyn_CountMonitorEvents(uint8_t) { return 0; }
int32_t KtwQyn_IsPowerMonitorSet() { return 0; }
void KtwQyn_InitConfiguration() {}
void KtwQyn_ClrMonitorEvents() {}
void KtwQyn_ResetSettings() {}
void KtwQyn_ClrExTriggerOutLevels() {}
void KtwQyn_ClrPowerCalibState() {}
void KtwQyn_InitPowerCalib() {}

}  // namespace recorder
