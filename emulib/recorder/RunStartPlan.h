#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "recorder/CanMonitors.h"
#include "recorder/Configuration.h"
#include "recorder/Performance.h"
#include "recorder/Triggers.h"

// What the run-start sequence does to the facility hardware, worked out from
// the stored settings by a pure function: register steps and the facility
// configuration command, in order.
namespace recorder {

struct RunStartStep {
    enum Kind : uint8_t { Modify, Write, SendConfiguration, ProgramPowerMonitor } kind;
    uint32_t address = 0;
    uint32_t set = 0;    // Modify: bits set; Write: the value; SendConfiguration: the value
    uint32_t clear = 0;  // Modify: bits cleared
    bool operator==(const RunStartStep&) const = default;
};

struct RunStartInputs {
    KtwQynConfiguration configuration{};
    std::array<KtwQynAction, kTableSize> actions{};
    uint32_t samplingSources = 0;
    bool trigger12Enabled = false;
    bool monitorPointsSet = false;
    std::array<std::optional<KtwQynPerfInfo>, 2> performance{};
    std::array<std::optional<KtwQynCanMonitor>, 2> canMonitors{};
    std::array<std::optional<KtwQynCanEvent>, 2> canEvents{};
    bool triggerInputSet = false;
    std::array<uint8_t, 6> monitorFactors{};  // 0 for a channel not set
    bool powerMonitorSet = false;
};

std::vector<RunStartStep> PlanRunStart(const RunStartInputs& inputs);

// The sampling-source register's value for a mode and source mask.
uint32_t SamplingSourcePattern(uint32_t mode, uint32_t sources);

}  // namespace recorder
