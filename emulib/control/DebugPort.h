#pragma once

#include <cstdint>

#include "base/QMXVeskaORV2.h"

// Low-level requests the host passes straight to the emulator: the JTAG
// clock, raw instruction and data register scans, the emulator-internal scan
// requests, the scan-access registers, and the debug data channel between
// host and target program (target to emulator C2E, emulator to target E2C).
namespace dport {
inline constexpr uint16_t kCmdSetJtagClk = 0x2890, kCmdGetJtagClk = 0x2891;
inline constexpr uint16_t kCmdIr = 0x28F5, kCmdDr = 0x28F6, kCmdGetDr = 0x28FB;
inline constexpr uint16_t kCmdSemc = 0x28F7, kCmdMast = 0x28F8, kCmdGemd = 0x28F9, kCmdSemp = 0x28FA;
inline constexpr uint16_t kCmdSetSar = 0x2842, kCmdGetSar = 0x2843;
inline constexpr uint16_t kCmdGetC2E = 0x2848, kCmdSetE2C = 0x2849, kCmdClrC2EE2C = 0x284A;

// The scan commands carry one 32-bit word of data and the low byte of the
// bit count; a host may ask for up to 1024 bits.
inline constexpr uint32_t kMaxScanBits = 1024;
inline constexpr uint32_t kMaxChannelBytes = 256;
// The JTAG clock codes each emulator accepts lie below these.
inline constexpr uint8_t kClockLimitVeska = 14, kClockLimitOther = 11;
inline constexpr uint8_t kSetSarFirst = 132, kSetSarLast = 143, kGetSarFirst = 192, kGetSarLast = 207;

// The argument decisions of the exports (pure): 0 or 0x01000000.
uint32_t CheckJtagClock(uint8_t code, uint16_t emulatorType);
uint32_t CheckScan(uint32_t bits, const uint8_t* data);
uint32_t CheckChannel(uint32_t mode, uint32_t count);
}  // namespace dport

uint32_t DO_SetJtagClk(uint8_t code);
uint32_t DO_GetJtagClk(uint8_t* code);
// The scans send the first four buffer bytes as one little-endian word and
// store the reply word there the same way.
uint32_t DO_ORVIR(uint32_t bits, uint8_t* data);
uint32_t DO_ORVDR(uint32_t bits, uint8_t* data);
uint32_t DO_ORVGetDR(uint32_t bits, uint8_t* data);
uint32_t DO_ORVSEMC(uint8_t count, const uint32_t* words);
uint32_t DO_ORVMAST();
uint32_t DO_ORVGEMD(uint32_t* value);
uint32_t DO_ORVSEMP(uint32_t value);
uint32_t DO_SetORVSAR(uint8_t number, uint32_t size, uint32_t value);
uint32_t DO_GetORVSAR(uint8_t number, uint32_t size, uint32_t* value);
uint32_t DO_FBER();
uint32_t DO_GetC2E(uint32_t mode, uint32_t count, uint8_t* bytes);
uint32_t DO_SetE2C(uint32_t mode, uint32_t count, const uint8_t* bytes);
// Selector 0 or 1; above 1 is refused before any traffic.
uint32_t DO_ClrC2EE2C(uint32_t selector);
