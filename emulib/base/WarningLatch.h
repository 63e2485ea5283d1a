#pragma once

#include <cstdint>

// The emulator-firmware warning latch: a command exchange whose status is a
// firmware warning succeeds and leaves the warning here, and the export
// returns it after its own checks. Only the two firmware warnings are kept.
void ClrBFWWarning();
// 1 and the code latched when code is a firmware warning, else 0.
int32_t SetBFWWarning(uint32_t code);
// The latched code; the latch is cleared.
uint32_t WarningChk_BFW();

// Module initialiser of the argument checks: clears the latch.
void InitErrorData_Errchk();
