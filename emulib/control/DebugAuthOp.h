#pragma once

#include <cstdint>

// The authentication exchange that completes a connection.
inline constexpr uint32_t kErrAuthRefused = 0x01020006;
inline constexpr uint32_t kErrAuthFailed = 0x01020004;
inline constexpr uint8_t kAuthLevelNone = 0, kAuthLevelAll = 255;

// The levels a host may ask for: 0, 1, 3 and 255.
constexpr bool AuthLevelAccepted(uint8_t level)
{
    return level == 0 || level == 1 || level == 3 || level == kAuthLevelAll;
}

// The connection counts as made: first connection, byte order, ID-code step.
uint32_t CompleteConnection();
// The target's answer to the connecting step: 1 completes the connection (a
// hot plug finds the target running), 2 is a refusal, anything else a failure.
uint32_t ConnectionResult(uint8_t result);

uint32_t DO_AUTHKEY(const uint8_t* key, uint8_t* result, uint8_t level, uint8_t* accessLevel);
uint32_t DO_SETCONTINUEDEBUG();
