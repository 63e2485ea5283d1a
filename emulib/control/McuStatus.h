#pragma once

#include <cstdint>

#include "base/QMXVeskaORV2.h"
#include "control/McuProt.h"

// Target status, power on and off, hot plug, and the processor-mode setting.

// The status read with its ROM-state bookkeeping.
uint32_t GetStatData(uint32_t mask, StatusParts* parts);
// The MCU state alone (part mask 0), for the memory engine's write starts.
uint32_t ReadStatMcuState(uint32_t* state);
uint32_t DO_GetORVSTAT(uint32_t mask, StatusParts* parts);
uint32_t DO_ORVHPON(uint32_t mode);
uint32_t DO_DurraSetHotPlug();
uint32_t DO_SetORVPMOD(uint32_t processorMode, uint32_t resetMode, uint32_t endian, const uint8_t* ubCode,
                       const uint8_t* ubAreaChange);

namespace hpon {
inline constexpr uint32_t kNormal = 0, kHotPlug = 1, kOffFirst = 2, kOffLast = 4, kMarkConnected = 255;
}
