#pragma once

#include <cstdint>

#include "base/QMXVeskaORV2.h"

// Single registers of the target through the memory commands (DMA mode).
// A register's units are the host's numbers (least significant byte first);
// on the wire they are in the byte order of the register's area, which the
// commands name: 0x1234 goes to a big-endian area as 0x12 0x34, to a
// little-endian one as 0x34 0x12.
uint32_t GetMcuSfrReg(uint32_t address, QMXENM_MACCESS_SIZE size, uint32_t units, uint8_t* out);
uint32_t SetMcuSfrReg(uint32_t address, QMXENM_MACCESS_SIZE size, const uint8_t* value);
// The same for one register as a number.
uint32_t GetMcuSfrValue(uint32_t address, QMXENM_MACCESS_SIZE size, uint32_t* value);
uint32_t SetMcuSfrValue(uint32_t address, QMXENM_MACCESS_SIZE size, uint32_t value);
// Enables (1) the RAMs flagged per RAM area through the RAM enable and
// module-stop registers, or restores (0) the values read before.
uint32_t SetRegRamEnable(uint32_t enable, const uint8_t* flags);
// The same through the target CPU.
uint32_t GetMcuSfrReg_CPU(uint32_t address, QMXENM_MACCESS_SIZE size, uint32_t units, uint8_t* out);
uint32_t SetMcuSfrReg_CPU(uint32_t address, QMXENM_MACCESS_SIZE size, const uint8_t* value);

// Particular registers of the target.
uint32_t GetMcuSckcrIckVal(uint32_t* divider);
uint32_t GetMcuUsrBootMode(uint32_t* flag);
uint32_t GetMcuOfs1(uint32_t* value);
// The register write protection: writes carry the register's key.
uint32_t SetMcuPrcrProtect(uint16_t value);
uint32_t GetMcuPrcrProtect(uint16_t* value);
// Opens (1) the protection bits, remembering the register, or restores (0)
// it with the bits cleared; opened is 1 when something was written, and
// `found`, where given, takes the bits the opening found closed. Openings
// may nest: a caller that closes only the bits its opening found closed
// leaves open what an outer opening holds.
uint32_t EscMcuPrcrProtect(uint32_t open, uint16_t bits, uint32_t* opened, uint16_t* found = nullptr);

// Boot swap: the size of each swapped region and whether a swap is active.
uint32_t ChkBootSwapSizeInfo();
uint32_t GetBootSwapSize();
uint32_t ChkBootSwap(uint32_t* active);
// Whether the MCU class has a boot swap that moves the start-up area.
bool McuClassWithBootSwap();
// An option word's address, moved down by the boot-swap size while the
// swap is active on the MCU classes that have one; a failed boot-swap
// read is returned and leaves `out` unchanged.
uint32_t SwappedAddress(uint32_t address, uint32_t* out);

void InitMcuData_Sfr();
