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

// 0x2805: the supply voltage changed without switching.
uint32_t DO_CHGPWR(uint8_t value);
// 0x2819: the power source the emulator reports.
uint32_t DO_GetPwrSrc(uint8_t* source);

// The extended power switch: checks of the emulator, the arguments and the
// power source, the switch itself (a switch-off first where the supply may
// already be on; its failure ends the switch), the remembered setting and
// the check of the target voltage reached. idCodePassed: the connection's
// ID-code step has passed, so a repeated mode only changes the voltage.
// supplyHeld: something measures the supply now (the facility's current
// measurement while the target runs), so only the current setting passes.
uint32_t SwitchExPwr2(QMXENM_EXPWR2_MODE mode, uint8_t value, bool idCodePassed, bool supplyHeld = false);
