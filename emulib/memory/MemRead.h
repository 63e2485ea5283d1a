#pragma once

#include <cstdint>

#include "base/QMXVeskaORV2.h"

// Target-memory reads: the operation walks the range, the engine cuts it by
// access method, the DMA and CPU paths by area.

// Reads start .. end into buffer: a word or long unit comes as its value,
// most significant byte first, whatever the target's order.
uint32_t DO_DUMP(uint32_t start, uint32_t end, QMXENM_MACCESS_SIZE size, uint8_t* buffer);
uint32_t MemDump(uint32_t start, uint32_t end, QMXENM_MACCESS_SIZE size, uint8_t* buffer);
uint32_t MemCodeDump(uint32_t start, uint32_t end, QMXENM_MACCESS_SIZE size, uint8_t* buffer);
// The engine read of both: cut by access method, RAM enabled where needed;
// `code` sends every readable piece through the code read path.
uint32_t EngineRead(uint32_t start, uint32_t end, QMXENM_MACCESS_SIZE size, uint8_t* buffer, bool code);
// Flags each RAM area that overlaps the range; 1 when any does.
uint32_t ChkRamArea(uint32_t start, uint32_t end, uint8_t* flags);
// Whether an engine access of the range enables the RAM it overlaps around
// itself (flags as ChkRamArea): while a download is open, or while the
// library writes a break instruction or user code to a stopped target.
bool RamEnableBracket(uint32_t start, uint32_t end, uint8_t* flags);
// Reverses the units of little-endian parts of a buffer that holds start .. end.
uint32_t ChangeOrderBuff(uint32_t start, uint32_t end, QMXENM_MACCESS_SIZE size, uint8_t* buffer);
