#pragma once

#include <cstdint>

#include "control/McuConnect.h"

// The debug authentication that completes a connection (current version only).
inline constexpr uint8_t kAuthLevelNone = 0, kAuthLevelAll = 255;

// The levels a host may ask for: 0, 1, 3 and 255.
constexpr bool AuthLevelAccepted(uint8_t level)
{
    return level == 0 || level == 1 || level == 3 || level == kAuthLevelAll;
}

uint32_t DO_AUTHKEY(const uint8_t* key, uint8_t* result, uint8_t level, uint8_t* accessLevel);
uint32_t DO_SETCONTINUEDEBUG();
