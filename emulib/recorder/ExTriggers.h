#pragma once

#include <cstdint>

// The expansion interface's two external trigger inputs (facility triggers
// 2 and 3) and two outputs (actions 6 and 7), with each output's idle level.
// The setters write the pin registers at once; the routing of the outputs
// reaches the emulator at the next run start.
namespace recorder {

#pragma pack(push, 1)
struct KtwQynTriggerOut {
    uint8_t mode = 0;  // 0 level, 1 pulse
    uint16_t pulseWidth = 1;
    uint64_t triggers = 0;
    uint32_t value = 0;
};
#pragma pack(pop)
static_assert(sizeof(KtwQynTriggerOut) == 15);

inline constexpr uint8_t kNoIdleLevel = 0xFF;

uint32_t SetTriggerInWorker(uint8_t input, uint8_t kind);
uint32_t GetTriggerInWorker(uint8_t input, uint8_t* kind);
uint32_t ClearTriggerInWorker(uint8_t input);
uint32_t SetTriggerOutWorker(uint8_t output, const KtwQynTriggerOut& record);
uint32_t GetTriggerOutWorker(uint8_t output, KtwQynTriggerOut* record);
uint32_t ClearTriggerOutWorker(uint8_t output);
uint32_t SetTriggerOutLevelWorker(uint8_t output, uint8_t level);
uint32_t GetTriggerOutLevelWorker(uint8_t output, uint8_t* level);

bool TriggerInSet(uint8_t input);
bool TriggerOutSet(uint8_t output);
// Pin-group C bits of the inputs and outputs that are set.
uint32_t TriggerPinsInUse();
// Inputs and outputs back to their defaults, without register writes; the idle levels stay.
void ResetExTriggers();

}  // namespace recorder
