#pragma once

#include "api/FlashSession.h"
#include "api/core/Types.h"

// How tasks get an ID code, password or key of a fixed length: the session's
// connection data serves the first try when it holds exactly that length;
// otherwise, and after the device refused a value, the caller is asked.

constexpr u32 CONNECT_DATA_MAX_TRIES = 10;

// Tries a task may make after refused values: without a query callback the
// caller cannot give another value, and sending a refused one again cannot
// succeed while it counts towards locking the device.
u32 ConnectDataTries(const FlashSession& session);

// Puts the value for try `attempt` (0 for the first) into `buffer`. Returns 0,
// or 0xE3000001 "Operation canceled." (recorded) when the caller refused.
u32 GetConnectValue(const FlashSession& session, u32 kind, u32 attempt, u8* buffer, u32 length);
