#pragma once

#include <cstdint>

// The library's result codes that its own code produces (the statuses the
// emulator reports are translated by TransError). The high byte is the group.
namespace qmx {

inline constexpr uint32_t kOk = 0x00000000;
inline constexpr uint32_t kErrArgument = 0x01000000;
inline constexpr uint32_t kWarnRecordSize = 0x01000002;
inline constexpr uint32_t kWarnUsbBusVoltage = 0x01010104;
inline constexpr uint32_t kWarnTargetVoltage = 0x010A0000;
inline constexpr uint32_t kErrSupplyHeld = 0x010A0001;
inline constexpr uint32_t kWarnBfwUpdate = 0x0103011C;
inline constexpr uint32_t kWarnBfwUpdate2 = 0x0103012C;
inline constexpr uint32_t kErrRunning = 0x02000000;
inline constexpr uint32_t kErrTargetPowered = 0x02000105;
inline constexpr uint32_t kErrEmulatorState = 0x02000701;
inline constexpr uint32_t kHaltReport20 = 0x04000000;
inline constexpr uint32_t kHaltReport21 = 0x04000001;
inline constexpr uint32_t kHalt10 = 0x05000000;
inline constexpr uint32_t kHalt11 = 0x06000001;
inline constexpr uint32_t kErrTransport = 0x7F000000;
inline constexpr uint32_t kErrEcho = 0x7F000002;
inline constexpr uint32_t kErrUnknownStatus = 0x7F000003;
inline constexpr uint32_t kErrUsbSpeed = 0x7F000006;
inline constexpr uint32_t kErrUsbTransferSize = 0x7F000007;
inline constexpr uint32_t kErrLibrary = 0x80000000;
inline constexpr uint32_t kErrEmulatorType = 0x80000002;
inline constexpr uint32_t kErrNoMemory = 0x80000003;

}  // namespace qmx
