#pragma once

#include <array>
#include <cstdint>

#include "base/RecorderServices.h"

// Monitor points: program addresses at which the emulator records an event
// and resumes the program from a software break of its own. The table holds
// 33 entries of 16 bytes (number, address, value, kind), entry n for number
// 0xE0 + n; seven factor channels select further causes (triggers 13 to 19).
namespace recorder {

#pragma pack(push, 1)
struct KtwQynMonitorEventSetting {
    uint64_t address = 0;
    uint32_t value = 0;
    uint8_t kind = 0;
};
#pragma pack(pop)
static_assert(sizeof(KtwQynMonitorEventSetting) == 13);

inline constexpr uint32_t kMonitorPointEntries = 33;
inline constexpr uint8_t kFirstMonitorPoint = 0xE0;
inline constexpr uint8_t kMonitorFactorChannels = 7;
// Points of one kind that may be set at once.
inline constexpr uint32_t kMonitorPointLimit = 16;

uint32_t SetMonitorEventWorker(uint8_t number, const KtwQynMonitorEventSetting& setting);
uint32_t GetMonitorEventWorker(uint8_t number, KtwQynMonitorEventSetting* setting);
uint32_t ClearMonitorEventWorker(uint8_t number);
uint32_t SetMonitorFactorWorker(uint8_t channel, uint8_t value);
uint32_t GetMonitorFactorWorker(uint8_t channel, uint8_t* value, uint8_t* second);
uint32_t ClearMonitorFactorWorker(uint8_t channel);

// The factor values of channels 0 to 5 (0 for a channel not set).
std::array<uint8_t, 6> MonitorFactorValues();

// The settings reset: every point's break and the work program out of the
// target when a point is set, then the tables and the latched break cleared.
void ResetMonitorPoints();
bool MonitorPointBreakLatched();
void SetMonitorPointBreakLatched(bool latched);

}  // namespace recorder
