#pragma once

#include <cstdint>

// The extended target power supply of the Veska and the power setting the
// library remembers across sessions.

// 0 off; 1, 2 and 4 on with a voltage; 3 on without a voltage.
using QMXENM_EXPWR2_MODE = uint32_t;

// 0x28EE with the mode, the voltage (tenths of a volt) in hundredths, supply source 0.
uint32_t DO_EXPWR2(QMXENM_EXPWR2_MODE mode, uint8_t value);
void SaveExPwr2Setting(QMXENM_EXPWR2_MODE mode, uint8_t value);
QMXENM_EXPWR2_MODE GetExPwr2Mode();
uint8_t GetExPwr2Val();
