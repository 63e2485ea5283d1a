#pragma once

#include <cstdint>

// The step that completes a connection: the debug authentication in the
// current version, the ID code in the first.
inline constexpr uint32_t kErrAuthRefused = 0x01020006;
inline constexpr uint32_t kErrAuthFailed = 0x01020004;

// The connection counts as made: first connection, byte order, ID-code step.
uint32_t CompleteConnection();
// The target's answer to the connecting step: 1 completes the connection (a
// hot plug finds the target running), 2 is a refusal, anything else a failure.
uint32_t ConnectionResult(uint8_t result);
