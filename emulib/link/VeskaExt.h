#pragma once

#include <cstdint>

// The Veska's own facilities: the extension-facility configuration, the
// monitor point and the activity LED.

uint32_t DO_SetQynConf(uint8_t configuration);
// The target's byte order as the host set it.
uint32_t DO_SetMonitorPointAddr(uint8_t endian);
uint32_t DO_SetACTLED(uint8_t state);
