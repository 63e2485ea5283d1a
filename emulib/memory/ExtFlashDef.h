#pragma once

#include <cstdint>

#include "memory/QMXExtFlashCmd.h"

// The definitions of the external flashes and what is computed from them
// alone: where a range is cut at flash borders, which sector holds an
// address, and the constants of each bus configuration.

inline constexpr uint8_t kNoExtFlash = 255;
inline constexpr uint16_t kNoSector = 0xFFFF;
// Work RAM: the save area holds 9,216 bytes and the write program 8,192, of
// which size - 768 bytes are loaded.
inline constexpr uint32_t kExtWorkRamSave = 9216;
inline constexpr uint32_t kExtWorkRamReserve = 768;
inline constexpr uint32_t kExtWorkRamMin = kExtWorkRamReserve + 1;
inline constexpr uint32_t kExtWorkRamMax = QMX_EXTF_PROGRAM + kExtWorkRamReserve;
inline constexpr uint32_t kExtPageBytes = 256;

// Bus configuration constants.
struct ExtBus {
    uint32_t unit;         // bytes of one bus cycle
    uint32_t parallel;     // chips side by side
    uint32_t cuiDeviceAt;  // byte offset of the CUI device code
};
ExtBus ExtBusOf(uint8_t configuration);
// Access size of one bus cycle (0 byte, 1 word, 2 long word).
uint32_t ExtBusAccess(uint8_t configuration);

// 0 when the definition fits the tables and buffers (sector count, sector
// sizes, work RAM size, configuration), else the argument code.
uint32_t CheckExtfRecord(const st_extf_info& record);

// Cuts start .. end at the first external flash border: the piece's end and
// the flash it lies in (kNoExtFlash when outside every flash).
void CheckExtFlashRomArea(uint32_t start, uint32_t end, uint32_t* pieceEnd, uint8_t* flash);
// Whether the leading piece of the range lies in an external flash.
bool IsExtFlashRange(uint32_t start, uint32_t end);
// The flash and sector holding an address; false when none does.
bool FindExtSector(uint32_t address, uint8_t* flash, uint16_t* sector);

// Marks every definition undefined.
void ClearExtfInfo();
