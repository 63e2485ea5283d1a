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
// A software break in internal flash while a flash-rewrite debug mode is on.
inline constexpr uint32_t kErrPbFlashRewrite = 0x01030408;
// The break point is a monitor point of the extension facilities.
inline constexpr uint32_t kErrPbMonitorPoint = 0x01030409;
inline constexpr uint32_t kErrResetRefused = 0x01020006;
inline constexpr uint32_t kErrResetFailed = 0x01020004;
inline constexpr uint32_t kErrUserBootMode = 0x03000010;
// The monitor-point program and the work program would share work-area bytes.
inline constexpr uint32_t kErrSrmOverlap = 0x01030134;

}  // namespace qmx

// Memory argument checks and their warnings.
namespace qmx {
inline constexpr uint32_t kErrRomBusy = 0x01030101;
inline constexpr uint32_t kErrMdeMismatch = 0x01030113;
inline constexpr uint32_t kErrUbCodeMismatch = 0x01030114;
inline constexpr uint32_t kErrOfs1Voltage = 0x0103011D;
inline constexpr uint32_t kErrOfs1Bit1 = 0x0103011F;
inline constexpr uint32_t kErrTrustedArea = 0x01030125;
inline constexpr uint32_t kErrPbRunning = 0x01030406;
inline constexpr uint32_t kWarnDataFlashRunning = 0x01030106;
inline constexpr uint32_t kWarnFlashRunning = 0x01030119;
inline constexpr uint32_t kWarnMemWaitInserted = 0x01030128;
inline constexpr uint32_t kWarnMemWaitNotInserted = 0x01030127;
inline constexpr uint32_t kWarnEndianChanged = 0x01030115;
inline constexpr uint32_t kWarnUbCodeChanged = 0x01030116;
inline constexpr uint32_t kWarnEndianUbCodeChanged = 0x01030117;
inline constexpr uint32_t kWarnBankModeChanged = 0x0103012F;
inline constexpr uint32_t kWarnEndianBankChanged = 0x01030132;
inline constexpr uint32_t kWarnExtFlashLocked = 0x01060008;
// Download close.
inline constexpr uint32_t kWarnNoConfigData = 0x01030124;
inline constexpr uint32_t kWarnLvdChanged = 0x0103011E;
inline constexpr uint32_t kWarnLvdChanged2 = 0x01030123;
inline constexpr uint32_t kWarnTrustedIncluded = 0x01030126;
inline constexpr uint32_t kWarnBankSelChanged = 0x01030130;
inline constexpr uint32_t kWarnBankSelUnchanged = 0x01030133;
inline constexpr uint32_t kErrExtRamVerify = 0x0103012A;
inline constexpr uint32_t kErrExtFlashId = 0x01060004;
}  // namespace qmx
