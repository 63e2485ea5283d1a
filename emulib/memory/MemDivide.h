#pragma once

#include <cstdint>

#include "base/QMXVeskaORV2.h"

// Reads and writes of one area cut into consecutive commands of at most a
// piece limit in bytes (at least one unit each), for emulators that take
// only short commands. The first failure ends the run.

// Bytes one read command may carry for the connected emulator.
uint32_t ReadCommandLimit();
// The piece limit of reads and writes that must be cut for the connected emulator, or
// 0 when it takes them whole.
uint32_t DividedReadLimit();

uint32_t McuDumpDivide(uint32_t start, QMXENM_MACCESS_SIZE size, uint32_t units, uint8_t* buffer, uint8_t endian,
                       uint32_t pieceLimit);
uint32_t McuCpuDumpDivide(uint32_t start, QMXENM_MACCESS_SIZE size, uint32_t units, uint8_t* buffer, uint8_t endian,
                          uint32_t pieceLimit);
uint32_t McuWriteDivide(QMXENM_VERIFY_SET verify, uint32_t start, QMXENM_MACCESS_SIZE size, uint32_t units,
                        uint32_t sameData, const uint8_t* data, QMX_VERIFYERR_DATA* record, uint8_t endian,
                        uint32_t pieceLimit);
// A read of units at start, cut when the connected emulator needs it.
uint32_t DumpForEmulator(bool cpu, uint32_t start, QMXENM_MACCESS_SIZE size, uint32_t units, uint8_t* buffer,
                         uint8_t endian);
// A DMA write of units at start, cut when the connected emulator needs it.
uint32_t WriteForEmulator(QMXENM_VERIFY_SET verify, uint32_t start, QMXENM_MACCESS_SIZE size, uint32_t units,
                          const uint8_t* data, QMX_VERIFYERR_DATA* record, uint8_t endian);
