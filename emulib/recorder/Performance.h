#pragma once

#include <cstdint>

// The facility's two performance-measurement channels: each times the
// target from a start trigger to an end trigger, or while a level trigger is
// active, and holds a limit. The settings are links in the action table
// (actions 0 to 2 for channel 0, 3 to 5 for channel 1).
namespace recorder {

#pragma pack(push, 1)
struct KtwQynPerfInfo {
    uint8_t mode = 0;  // bit 0: level measurement; bit 1: see the run start
    uint64_t startTriggers = 0;
    uint64_t endTriggers = 0;
    uint64_t levelTriggers = 0;
    uint64_t limit = ~uint64_t(0);
};
struct KtwQynPerfData {
    uint64_t first = 0;
    uint64_t second = 0;
    uint32_t count = 0;
    uint64_t third = 0;
};
#pragma pack(pop)
static_assert(sizeof(KtwQynPerfInfo) == 33);
static_assert(sizeof(KtwQynPerfData) == 28);

inline constexpr uint64_t kMaxPerfLimit = 0x8555555555555;

// The hardware's 48-bit counts and the host's time values, rounded to nearest.
uint64_t CountsToTime(uint64_t counts);
uint64_t TimeToCounts(uint64_t time);

uint32_t SetPerformanceWorker(uint8_t channel, const KtwQynPerfInfo& info);
uint32_t GetPerformanceWorker(uint8_t channel, KtwQynPerfInfo* info);
uint32_t ClearPerformanceWorker(uint8_t channel);
uint32_t GetPerformanceDataWorker(uint8_t channel, KtwQynPerfData* data);
uint32_t ClearPerformanceDataWorker(uint8_t channel);

// The run start's view: channel c's record when it is set.
bool PerformanceSet(uint8_t channel, KtwQynPerfInfo* info = nullptr);
void ResetPerformance();

}  // namespace recorder
