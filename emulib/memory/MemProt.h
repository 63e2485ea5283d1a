#pragma once

#include <cstdint>

#include "base/QMXVeskaORV2.h"

// The emulator's target-memory commands: read, fill and write, by DMA
// (mode 0) or through the target CPU (mode 1). Multi-area commands take one
// access size and one unit count for all areas when the matching flag is 1.

inline constexpr uint16_t kCmdMemRead = 0x2850;
inline constexpr uint16_t kCmdMemReadDirect = 0x285C;
inline constexpr uint16_t kCmdMemFill = 0x2851;
inline constexpr uint16_t kCmdMemWrite = 0x2852;

// Unit bytes of an access size: 1, 2, or 4 for any other value.
uint32_t AccessUnit(QMXENM_MACCESS_SIZE size);
// Where a unit of code lies in a big-endian area's memory: a byte mirrored
// inside its 4-byte unit, a word at offset 0 or 2 in the other half (other
// offsets leave out unset), a long where it is.
void OffsetStartAddr(QMXENM_MACCESS_SIZE size, uint32_t address, uint32_t* out);

uint32_t PROT_MCU_DUMP(uint32_t areas, const uint32_t* starts, uint32_t oneSize, const QMXENM_MACCESS_SIZE* sizes,
                       uint32_t oneCount, const uint32_t* counts, uint8_t* buffer, uint8_t endian);
uint32_t PROT_MCU_CPUDUMP(uint32_t areas, const uint32_t* starts, uint32_t oneSize, const QMXENM_MACCESS_SIZE* sizes,
                          uint32_t oneCount, const uint32_t* counts, uint8_t* buffer, uint8_t endian);
// The direct read, for option, mode and register words.
uint32_t PROT_MCU_DDUMP(uint32_t areas, const uint32_t* starts, uint32_t oneSize, const QMXENM_MACCESS_SIZE* sizes,
                        uint32_t oneCount, const uint32_t* counts, uint8_t* buffer);
uint32_t PROT_MCU_FILL(QMXENM_VERIFY_SET verify, uint32_t start, QMXENM_MACCESS_SIZE size, uint32_t units,
                       uint32_t patternLength, const uint8_t* pattern, QMX_VERIFYERR_DATA* record, uint8_t endian);
uint32_t PROT_MCU_CPUFILL(QMXENM_VERIFY_SET verify, uint32_t start, QMXENM_MACCESS_SIZE size, uint32_t units,
                          uint32_t patternLength, const uint8_t* pattern, QMX_VERIFYERR_DATA* record, uint8_t endian);
uint32_t PROT_MCU_WRITE(QMXENM_VERIFY_SET verify, uint32_t areas, const uint32_t* starts, uint32_t oneSize,
                        const QMXENM_MACCESS_SIZE* sizes, uint32_t oneCount, const uint32_t* counts, uint32_t sameData,
                        const uint8_t* data, QMX_VERIFYERR_DATA* record, uint8_t endian);
uint32_t PROT_MCU_CPUWRITE(QMXENM_VERIFY_SET verify, uint32_t areas, const uint32_t* starts, uint32_t oneSize,
                           const QMXENM_MACCESS_SIZE* sizes, uint32_t oneCount, const uint32_t* counts,
                           uint32_t sameData, const uint8_t* data, QMX_VERIFYERR_DATA* record, uint8_t endian);
