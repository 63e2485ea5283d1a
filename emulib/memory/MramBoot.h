#pragma once

#include <cstdint>

#include "base/QMXVeskaORV2.h"

// The MCU's boot connection: the emulator connects to the boot mode (with
// the authentication response where the level asks for one) and programs
// MRAM with the boot-mode write command.

inline constexpr uint16_t kCmdBootConn = 0x285D, kCmdMramWriteBoot = 0x285F, kCmdBootConnAuth = 0x2861;
inline constexpr uint32_t kErrMramListVerify = 0x01010D00;

// 0x285D: 1 connects (any non-zero flag), 0 disconnects.
uint32_t PROT_MCU_BOOTCONN(uint8_t connect);
// 0x2861: the response the connection kept.
uint32_t PROT_MCU_BOOTCONN_AUTH(const uint8_t* response);
uint32_t PROT_MCU_MRAMWRITE_BOOT(uint8_t kind, uint32_t start, QMXENM_MACCESS_SIZE size, uint32_t bytes,
                                 const uint8_t* data, uint8_t order);
uint32_t MCU_BOOTCONN(uint32_t connect);
// Switches the on-chip debug mode register to debug-continue (1) or back (0).
uint32_t OCDMOD_DEBUGCMODE_SET(uint32_t on);

uint32_t WriteMramStart();
uint32_t WriteMramData();
uint32_t WriteMramEnd();
// At the download close: programs the MRAM download list through the boot
// connection and empties it, whether that succeeded or not.
uint32_t WriteMramDownload();
