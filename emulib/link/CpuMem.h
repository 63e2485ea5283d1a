#pragma once

#include <cstdint>

// Emulator-internal memory (the emulator's own address space, not the target's).

// Unit of an access: 0 byte, 1 word, 2 long; any other value is a long unit
// and is sent unchanged.
using QMXENM_EACCESS_SIZE = uint32_t;
inline constexpr QMXENM_EACCESS_SIZE kEAccessByte = 0;
inline constexpr QMXENM_EACCESS_SIZE kEAccessWord = 1;
inline constexpr QMXENM_EACCESS_SIZE kEAccessLong = 2;

inline constexpr uint32_t kCpuPieceUnits = 65536;

uint32_t UnitBytes(QMXENM_EACCESS_SIZE size);

// One read command of `areas` areas; the data of all areas follow each other.
uint32_t ProtCpuRead(QMXENM_EACCESS_SIZE size, uint32_t areas, const uint32_t* addresses, const uint32_t* units,
                     uint8_t* data);
// Reads unit count units from address in pieces of at most 65536 units.
uint32_t DO_CPUR(uint32_t address, QMXENM_EACCESS_SIZE size, uint32_t units, uint8_t* data);
// One write command of `areas` areas; the reply is the status and a 16-bit
// word without an end code.
uint32_t ProtCpuWrite(QMXENM_EACCESS_SIZE size, uint32_t areas, const uint32_t* addresses, const uint32_t* units,
                      const uint8_t* data);
// Writes unit count units from address in pieces of at most 65536 units; the
// caller's data are never changed (the reversed window is sent from a copy).
uint32_t DO_CPUW(uint32_t address, QMXENM_EACCESS_SIZE size, uint32_t units, const uint8_t* data);
// One fill command: unit count units from address with one unit of pattern.
uint32_t ProtCpuFill(QMXENM_EACCESS_SIZE size, uint32_t address, uint32_t units, const uint8_t* pattern);
// Fills in pieces of at most 65536 units.
uint32_t DO_CPUF(uint32_t address, QMXENM_EACCESS_SIZE size, uint32_t units, const uint8_t* pattern);
// Read-modify-fill in pieces of at most 65536 units: each unit keeps the bits
// set in keepMask and takes the value's other bits.
uint32_t DO_CPURF(uint32_t address, QMXENM_EACCESS_SIZE size, uint32_t units, uint32_t value, uint32_t keepMask);

