#pragma once

#include <cstdint>

#include "base/QMXVeskaORV2.h"
#include "memory/QMXMemoryCmd.h"

// Move, compare and search of target memory, made of the memory engine's
// reads and writes.

// Copies source start .. end to the destination range.
uint32_t DO_MOVE(uint32_t sourceStart, uint32_t sourceEnd, uint32_t destStart, uint32_t destEnd,
                 QMXENM_VERIFY_SET verify, QMXENM_MACCESS_SIZE size, QMX_VERIFYERR_DATA* record);
// Compares start .. end with the range of equal length at secondStart, in
// steps of compareLength bytes; the first differing step is reported.
uint32_t DO_MCMP(uint32_t start, uint32_t end, uint32_t secondStart, QMXENM_MACCESS_SIZE size,
                 uint32_t compareLength, QMX_COMPERR_DATA* result);
uint32_t DO_MSER(uint32_t start, uint32_t end, QMXENM_MSEARCH_EQU equ, QMXENM_MSEARCH_DIR dir,
                 QMXENM_MSEARCH_PATERN kind, QMXENM_MACCESS_SIZE size, uint32_t patternLength,
                 const uint8_t* pattern, const uint8_t* mask, QMX_SEARCH_DATA* result);

// The search over bytes already read (pure): the flag 0 and the hit's
// offset, or the flag 1.
QMX_SEARCH_DATA SearchBytes(const uint8_t* data, uint32_t length, uint32_t equ, uint32_t dir, uint32_t kind,
                            const uint8_t* pattern, const uint8_t* mask, uint32_t patternLength);
