#pragma once

#include "api/FlashSession.h"
#include "api/core/Types.h"

// The system registers that the connect opens and the disconnect closes.
namespace SwdSystemRegisters {

constexpr u32 DEBUG_CONTROL = 0x4001B010;  // bit 16 set while connected
constexpr u32 DEBUG_CONTROL_BIT = 1u << 16;
constexpr u32 DFLCTL = 0x407EC090;

// Opens the protection register, writes the control byte and closes it again.
u32 WriteProtectedControl(const FlashSession& session, u32 deviceId, u8 control);

}  // namespace SwdSystemRegisters
