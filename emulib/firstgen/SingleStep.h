#pragma once

#include <cstdint>

// The single-step start state: while it is on the emulator keeps the target
// ready for stepping, and every step after the first skips the register
// traffic around it; ending the state makes up for it.
namespace firstgen {

uint32_t PROT_MCU_SetSSST();
uint32_t PROT_MCU_SetSSEN();
uint32_t DO_SetSSST();

}  // namespace firstgen
