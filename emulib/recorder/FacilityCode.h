/*
 * Names the facility results and gives one test that tells warnings from failures. Since success
 * is 0, a worker can pass on the first nonzero result it meets, as the monitor-point workers do
 * with if (const uint32_t r = ...). The constants are inline, so the source files that include
 * them share one definition. Some values carry two names, so a value alone does not tell which
 * name was returned.
 */
#pragma once

#include <cstdint>

// Facility codes: the results of the facility recorder's exports. 0 is
// success; bit 28 marks a warning.
namespace ktw {

inline constexpr uint32_t kOk = 0x00000000;
inline constexpr uint32_t kWarningBit = 0x10000000;
inline constexpr uint32_t kErrParam = 0x00000100;
inline constexpr uint32_t kErrUndefinedCommand = 0x00000101;
// CapacityCheck answers this when a new point would be the 17th of its kind: a count of 15 admits
// it, a count of 16 (kMonitorPointLimit) refuses it.
inline constexpr uint32_t kErrTooManyEvents = 0x00030206;
inline constexpr uint32_t kErrPinDisabled = 0x00040501;
inline constexpr uint32_t kErrPinUnused = 0x00040502;
inline constexpr uint32_t kErrChannelUnused = 0x00040504;
// Same value as kErrLevelUser, so the two names compare equal and cannot both be case labels of
// one switch. kErrLinkedToPulse and kErrPulseUser share 0x0004050C in the same way.
inline constexpr uint32_t kErrLinkedToLevel = 0x0004050B;
inline constexpr uint32_t kErrLinkedToPulse = 0x0004050C;
inline constexpr uint32_t kErrCanDisabled = 0x00040519;
inline constexpr uint32_t kErrCanUnused = 0x0004051A;
inline constexpr uint32_t kErrMonitorDisabled = 0x0004051C;
// Setting a monitor point gives this when the code byte found at its address is not 0x03, since
// the point's break may only replace a NOP.
inline constexpr uint32_t kErrNotNop = 0x0004051E;
// A break stands at the address and no monitor point holds it; if another point holds it, the
// answer is kErrAddressTaken.
inline constexpr uint32_t kErrDebuggerBreak = 0x0004051F;
inline constexpr uint32_t kErrAddressTaken = 0x00040520;
inline constexpr uint32_t kErrMonitorUnset = 0x00040521;
inline constexpr uint32_t kErrOverflow = 0x00040532;
inline constexpr uint32_t kErrNoIdleLevel = 0x00040534;
inline constexpr uint32_t kErrWorkProgramOverlap = 0x00040541;
// The monitor-point workers that change settings test the run state first, so a running target
// gives this even when the function is disabled too.
inline constexpr uint32_t kErrRunning = 0x00040000;
inline constexpr uint32_t kErrNotConnected = 0x00040002;
inline constexpr uint32_t kErrOtherEmulator = 0x00040306;
inline constexpr uint32_t kErrNoMemory = 0x00040307;
inline constexpr uint32_t kErrDisabled = 0x00040500;
inline constexpr uint32_t kErrTriggerUnsupported = 0x00040505;
inline constexpr uint32_t kErrTriggerDisabled = 0x00040506;
inline constexpr uint32_t kErrNoTrigger = 0x00040507;
inline constexpr uint32_t kErrMultipleCauses = 0x00040508;
inline constexpr uint32_t kErrTriggerLinked = 0x0004050A;
inline constexpr uint32_t kErrLevelUser = 0x0004050B;
inline constexpr uint32_t kErrPulseUser = 0x0004050C;
inline constexpr uint32_t kErrPulseForLevel = 0x0004050D;
inline constexpr uint32_t kErrLevelForPulse = 0x0004050E;
inline constexpr uint32_t kErrBreakEventUnused = 0x0004050F;
inline constexpr uint32_t kErrTraceStopDisabled = 0x00040510;
inline constexpr uint32_t kErrTraceStopUnused = 0x00040513;
inline constexpr uint32_t kErrPinConflict = 0x00040514;
inline constexpr uint32_t kErrExclusive = 0x00040515;
inline constexpr uint32_t kErrFunctionInUse = 0x00040516;
// Equal to kErrMonitorUnset; a change to one value has to be made to both.
inline constexpr uint32_t kErrMonitorPointUnset = 0x00040521;
inline constexpr uint32_t kErrCurrentDisabled = 0x00040517;
inline constexpr uint32_t kErrCurrentUnused = 0x00040518;
inline constexpr uint32_t kErrNoTargetSupply = 0x0004052D;
inline constexpr uint32_t kErrNoInterfaceSupply = 0x00040530;
inline constexpr uint32_t kErrNotLoaded = 0x00040522;
inline constexpr uint32_t kErrLoaded = 0x00040523;
inline constexpr uint32_t kErrFileOpen = 0x00040524;
inline constexpr uint32_t kErrFileSeek = 0x00040525;
inline constexpr uint32_t kErrFileRead = 0x00040526;
inline constexpr uint32_t kErrFileWrite = 0x00040527;
inline constexpr uint32_t kErrFileClose = 0x00040528;
inline constexpr uint32_t kErrFileFormat = 0x00040529;
inline constexpr uint32_t kErrFrameStartBit = 0x0004052A;
inline constexpr uint32_t kErrFrameType = 0x0004052B;
inline constexpr uint32_t kErrFrameSize = 0x0004052C;
inline constexpr uint32_t kErrSourceDisabled = 0x00040531;
// Equal to kErrOverflow, with the same limit on switch labels.
inline constexpr uint32_t kErrClockOverflow = 0x00040532;
inline constexpr uint32_t kErrSramOverflow = 0x00040536;
inline constexpr uint32_t kErrSfifoOverflow = 0x00040537;
inline constexpr uint32_t kErrStateUnavailable = 0x00030001;
inline constexpr uint32_t kErrUnsupported = 0x00040533;
inline constexpr uint32_t kErrCombination = 0x00040535;
inline constexpr uint32_t kErrCom = 0x0F000000;
// The end row of the text table: a code without a text of its own.
inline constexpr uint32_t kNoText = 0x0FFFFFFF;

// Tests bit 28 alone: 0x10040500 is a warning, while kErrCom (0x0F000000) and kNoText (0x0FFFFFFF)
// lie just below that bit and are not.
constexpr bool IsWarning(uint32_t code) { return (code & kWarningBit) != 0; }

}  // namespace ktw
