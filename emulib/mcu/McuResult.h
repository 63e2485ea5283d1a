#pragma once

#include <cstdint>

#include "base/QmxResult.h"

// Result codes of the MCU control and memory operations.
namespace qmx {

inline constexpr uint32_t kErrExtTrace = 0x01030E06;
inline constexpr uint32_t kErrFlashPeMode = 0x01030118;
inline constexpr uint32_t kErrWorkArea = 0x01030121;
inline constexpr uint32_t kErrSecureArea = 0x01030136;
// A written unit read back differently (the verify record says which).
inline constexpr uint32_t kErrVerify = 0x01030129;
// A mapped on-chip-debug register was asked for before any access level was
// granted: the library refuses rather than use address 0.
inline constexpr uint32_t kErrNotAuthenticated = 0x02000800;

// Run control, break points, resets.
inline constexpr uint32_t kErrNotRunning = 0x02000001;
inline constexpr uint32_t kErrNotConnected = 0x02000004;
inline constexpr uint32_t kErrNoFreeEvent = 0x01050000;
inline constexpr uint32_t kErrTrustedMemory = 0x01050003;
inline constexpr uint32_t kErrPbFull = 0x01030400;
inline constexpr uint32_t kErrPbNone = 0x01030401;
inline constexpr uint32_t kErrPbAddress = 0x01030402;
inline constexpr uint32_t kErrResetRefused = 0x01020006;
inline constexpr uint32_t kErrResetFailed = 0x01020004;
inline constexpr uint32_t kErrUserBootMode = 0x03000010;

}  // namespace qmx
