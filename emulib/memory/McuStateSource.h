#pragma once

#include <cstdint>

// The MCU state word of a target status read, which flash, MRAM and external
// flash writes check before they start. The status read belongs to the MCU
// control layer above the memory engine, so the library installs it when a
// session starts.
using McuStateReader = uint32_t (*)(uint32_t* state);
void SetMcuStateReader(McuStateReader reader);
// 0 with state 0 when no reader is installed (the memory layer's own tests).
uint32_t ReadMcuState(uint32_t* state);
