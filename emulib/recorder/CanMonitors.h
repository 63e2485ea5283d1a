#pragma once

#include <array>
#include <cstdint>

// The two CAN monitor channels of the expansion interface and the frame each
// one matches (its monitor event, facility trigger 6 or 8). The library keeps
// the settings; the run start writes them into the emulator's CAN units.
namespace recorder {

#pragma pack(push, 1)
struct KtwQynCanMonitor {
    uint8_t mode = 0;
    uint16_t bitRate = 120;
    uint16_t value = 0;
    uint8_t samplePoint = 1;  // percent of the bit time
};
struct KtwQynCanEvent {
    uint8_t kind = 0;
    uint8_t count = 0;
    uint8_t extended = 0;
    uint8_t dataLength = 0;
    uint8_t flagR = 0;
    uint8_t flagS = 0;
    uint32_t identifier = 0;
    uint8_t data[64]{};
    uint32_t identifierMask = 0;
    uint8_t dataMask[64]{};
};
#pragma pack(pop)
static_assert(sizeof(KtwQynCanMonitor) == 6);
static_assert(sizeof(KtwQynCanEvent) == 142);

bool CanMonitorArgumentsValid(const KtwQynCanMonitor& monitor);
bool CanEventArgumentsValid(const KtwQynCanEvent& event);

// The CAN unit's register values (pure).
uint32_t CanUnitBase(uint8_t channel);
uint32_t CanSamplePosition(uint16_t bitRate, uint8_t samplePoint);
uint32_t CanIdentifierWord(const KtwQynCanEvent& event);
uint32_t CanIdentifierMaskWord(const KtwQynCanEvent& event);
// Data length code and data bytes 0 to 7, and the data mask, as three words each, low word first.
std::array<uint32_t, 3> CanDataWords(const KtwQynCanEvent& event);
std::array<uint32_t, 3> CanDataMaskWords(const KtwQynCanEvent& event);

uint32_t SetCanMonitorWorker(uint8_t channel, const KtwQynCanMonitor& monitor);
uint32_t GetCanMonitorWorker(uint8_t channel, KtwQynCanMonitor* monitor);
uint32_t ClearCanMonitorWorker(uint8_t channel);
uint32_t SetCanEventWorker(uint8_t channel, const KtwQynCanEvent& event);
uint32_t GetCanEventWorker(uint8_t channel, KtwQynCanEvent* event);
uint32_t ClearCanEventWorker(uint8_t channel);

// The run start's and the configuration's view of channel c.
bool CanMonitorSet(uint8_t channel, KtwQynCanMonitor* monitor = nullptr);
bool CanEventSet(uint8_t channel, KtwQynCanEvent* event = nullptr);
// The stop hook's check: no monitor set, or neither CAN unit busy (a unit
// that cannot be read counts as idle).
bool CanChannelsIdle();
void ResetCanMonitors();

}  // namespace recorder
