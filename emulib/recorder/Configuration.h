#pragma once

#include <cstdint>

// The facility switch, the 28-byte configuration that assigns the expansion
// interface's pins and enables the facility functions, and the checks every
// configuration goes through.
namespace recorder {

#pragma pack(push, 1)
struct KtwQynConfiguration {
    uint32_t mode = 0;
    uint32_t word1 = 0;
    uint32_t word2 = 0;
    uint32_t pinsA = 0;
    uint32_t pinsB = 0;
    uint32_t pinsC = 0;
    uint32_t functions = 0;
};
#pragma pack(pop)
static_assert(sizeof(KtwQynConfiguration) == 28);

namespace fn {
inline constexpr uint32_t kTrigger12 = 0x800;
inline constexpr uint32_t kMonitorPoints = 0x1000;
inline constexpr uint32_t kCurrent = 0x8000;
inline constexpr uint32_t kExclusive = 0x40000;
inline constexpr uint32_t kTraceStop = 0x80000;
}  // namespace fn

namespace pins {
inline constexpr uint32_t kTriggerLines = 0x780;  // outputs 0x80, 0x100; inputs 0x200, 0x400
inline constexpr uint32_t kOtherUseC = 0x1800;
}  // namespace pins

// What the facility hardware of this build offers.
struct Capabilities {
    uint32_t c1 = 0x01408080;
    uint32_t c2 = 4;
    uint32_t c3 = 7;
    uint32_t c4 = 0;
};
inline constexpr Capabilities kCapabilities{};

// The argument checks of the configuration export: true when acceptable.
bool ConfigurationArgumentsValid(const KtwQynConfiguration& c);

// What a configuration is checked against.
struct ConfigurationContext {
    bool running = false;
    uint32_t supplyMode = 0;  // the emulator's target-supply mode
    KtwQynConfiguration stored{};
    bool firstStore = true;
    // Users of functions and pins that a new record must not drop.
    bool trigger12Linked = false;
    bool monitorPointSet = false;
    bool traceStopSet = false;
    // Pins whose facility is set: pin-group bits a new record must keep.
    uint32_t pinsAInUse = 0, pinsBInUse = 0, pinsCInUse = 0;
    bool powerMonitorSet = false;
    Capabilities capabilities = kCapabilities;
};

// The configuration worker's decision: 0 when next may be stored.
uint32_t CheckConfiguration(const KtwQynConfiguration& next, const ConfigurationContext& context);
// What the store keeps: all of next at the first store, else next with the stored pin groups.
KtwQynConfiguration StoredAfter(const KtwQynConfiguration& next, const ConfigurationContext& context);
// The sampling-source check: 0 when the configuration enables every source in mask.
uint32_t CheckSamplingSources(uint32_t mask, const KtwQynConfiguration& configuration);

// The process-wide facility state.
struct FacilityState {
    uint8_t facilitySwitch = 0;
    uint8_t firstStore = 1;
    KtwQynConfiguration configuration{};
    uint32_t samplingSources = 0;
    // What the hardware offers; tests widen it to reach facilities the shipped masks refuse.
    Capabilities capabilities = kCapabilities;
};
FacilityState& Facility();

// The workers of the switch and configuration exports.
uint32_t SetSwitchWorker(uint8_t value);
uint32_t SetConfigurationWorker(const KtwQynConfiguration& next);
uint32_t SetSamplingSourceWorker(uint32_t mask);

}  // namespace recorder
