#pragma once

#include <cstdint>

// The emulator's serial port to the target: baud rate and control word.

uint32_t DO_SetSCIBR(uint32_t baudRate);
// Refused with 0x02000000, without traffic, while the target runs outside a
// confirmed hot-plug connection.
uint32_t DO_GetSCIBR(uint32_t* first, uint32_t* second);
uint32_t DO_SetSCICTRL(uint16_t control);
uint32_t DO_GetSCICTRL(uint16_t* control);
