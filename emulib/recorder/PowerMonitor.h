#pragma once

#include <cstdint>

#include "recorder/PowerCalibration.h"

// The current-consumption measurement: its setting, its event (thresholds
// that make trigger 10 or 11) and the calibration measured at each run start.
namespace recorder {

#pragma pack(push, 1)
struct KtwQynPowerMonitor {
    uint8_t range = 0;
    uint8_t startOnTrigger = 0;
    uint64_t triggerMask = 0;
    uint32_t value1 = 0;
    uint16_t value2 = 0;
    uint16_t value3 = 0xFFFF;
};
struct KtwQynPowerEvent {
    uint8_t kind = 0;
    uint16_t lower = 0;  // unit 10 microamperes
    uint16_t upper = 0xFFFF;
    uint16_t valueA = 0;
    uint16_t valueB = 1;
};
#pragma pack(pop)
static_assert(sizeof(KtwQynPowerMonitor) == 18);
static_assert(sizeof(KtwQynPowerEvent) == 9);

namespace preg {
inline constexpr uint32_t kControl = 0x07001580;
inline constexpr uint32_t kResults = 0x07001590;  // four, 4 bytes apart
inline constexpr uint32_t kEventControl = 0x070015D0;
inline constexpr uint32_t kEventKind = 0x070015D4;
inline constexpr uint32_t kThresholds = 0x070015D8;
inline constexpr uint32_t kEventValues = 0x070015DC;
inline constexpr uint32_t kDataRange = 0x070015E8;
}  // namespace preg

inline constexpr uint32_t kLevelEventTrigger = 10, kPulseEventTrigger = 11;

bool PowerMonitorArgumentsValid(const KtwQynPowerMonitor& m);
bool PowerEventArgumentsValid(const KtwQynPowerEvent& e);
// The converter divider of a range code (0 to 10).
uint32_t RangeDivider(uint8_t range);
// The event kind code of the event register: kinds 2 to 5 become 8 to 11.
uint32_t EventKindCode(uint8_t kind);

uint32_t SetPowerMonitorWorker(const KtwQynPowerMonitor& m);
uint32_t GetPowerMonitorWorker(KtwQynPowerMonitor* m);
uint32_t ClrPowerMonitorWorker();
uint32_t SetPowerEventWorker(const KtwQynPowerEvent& e);
uint32_t GetPowerEventWorker(KtwQynPowerEvent* e);
uint32_t ClrPowerEventWorker();
uint32_t GetPowerDataRangeWorker(uint32_t* first, uint32_t* second);
// Back to the defaults (the calibration stays).
void ResetPowerMonitor();

// The run-start programming: the calibration, then the monitor's and its
// event's registers. Every step runs and nothing is reported; a calibration
// that could not be measured leaves the one in force.
void KtwQyn_ProgramPowerMonitor();

const PowerCalibration& PowerCalibrationState();
PowerCalibration& MutablePowerCalibration();

}  // namespace recorder
