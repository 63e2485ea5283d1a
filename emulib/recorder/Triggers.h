#pragma once

#include <array>
#include <cstdint>

// The wiring of facility event sources (triggers) to what they start
// (actions), the check every link goes through, and the two actions that are
// only wiring: the break event and the trace-stop event.
namespace recorder {

inline constexpr uint32_t kTableSize = 64;

inline constexpr uint32_t kNoType = 0, kPulseType = 1, kLevelType = 2, kEitherType = 3;

inline constexpr uint32_t kTrigger12 = 12;
inline constexpr uint32_t kBreakAction = 10;
inline constexpr uint32_t kTraceStopAction = 11;

// The triggers that may feed an action: 2, 3, 10, 11 and 14 to 19.
inline constexpr uint64_t kSupportedTriggers = 0xFCC0C;

struct KtwQynTrigger {
    uint32_t enabled = 0;
    uint32_t type = kNoType;
    uint64_t users = 0;  // bit n: action n
};

struct KtwQynAction {
    uint32_t set = 0;
    uint32_t type = 0;
    uint64_t triggers = 0;  // exactly one bit
};

void KtwQyn_EnableTrigger(uint32_t trigger, uint32_t type);
void KtwQyn_DisableTrigger(uint32_t trigger);
KtwQynTrigger KtwQyn_GetTrigger(uint32_t trigger);
KtwQynAction KtwQyn_GetAction(uint32_t action);
void KtwQyn_AddTriggerUsers(uint32_t trigger, uint64_t bits);
void KtwQyn_RemoveTriggerUsers(uint64_t bits);
void KtwQyn_SetAction(uint32_t action, uint32_t type, uint64_t mask);
void KtwQyn_ClearAction(uint32_t action);
void KtwQyn_ClearTriggerTables();
const std::array<KtwQynAction, kTableSize>& KtwQyn_Actions();

// Release form (release non-zero): 0x4050A while the lowest trigger of mask
// has users. Link form: whether mask may feed the action of that type and number.
uint32_t KtwQyn_CheckTrigger(uint32_t release, uint64_t mask, uint32_t actionType, uint32_t action);

// The break event (action 10) and the trace-stop event (action 11).
uint32_t SetEventWorker(uint32_t action, uint64_t mask);
uint32_t GetEventWorker(uint32_t action, uint64_t* mask);
uint32_t ClearEventWorker(uint32_t action);
bool TraceStopEventSet();
void ResetEvents();

}  // namespace recorder
