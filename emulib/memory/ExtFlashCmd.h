#pragma once

#include <cstdint>

#include "memory/ExtFlashDef.h"

// The emulator commands that drive the host's write program, and the CUI and
// JEDEC command sequences the library itself sends to the flash with
// memory fills and reads.

inline constexpr uint16_t kCmdEfWriteStart = 0x2853;
inline constexpr uint16_t kCmdEfWrite = 0x2854;
inline constexpr uint16_t kCmdEfWriteEnd = 0x2855;

namespace efw {
inline constexpr uint8_t kEraseUnlocked = 0, kEraseKeepLocks = 1, kPage = 2, kFirstPage = 3, kChipErase = 4;
inline constexpr uint8_t kIdentify = 5, kReadMode = 6;
}  // namespace efw

// Write start for one sector; the JEDEC addresses go out as zeros when
// `withJedec` is false.
uint32_t PROT_MCU_EFWRITESTART(const st_extf_info& e, uint8_t workRamOrder, uint32_t workRamAccess,
                               uint32_t sectorStart, bool withJedec);
// One write command of a type; `page` is 256 bytes where the type carries
// data. The 16-bit reply goes to `reply` when it is not null.
uint32_t PROT_MCU_EFWRITE(uint8_t type, uint32_t address, uint32_t second, uint16_t timeout, const uint8_t* page,
                          uint16_t* reply);
uint32_t PROT_MCU_EFWRITEEND();

// The identification codes read with the command set's sequence into the
// 16-byte buffer: read maker at 0, expected maker at 4, read device at 8,
// expected device at 12.
uint32_t getExtFlashID_cui(uint8_t flash, uint8_t* id);
uint32_t getExtFlashID_jdec(uint8_t flash, uint8_t* id);
uint32_t cuiStatusCheck(uint8_t flash, uint16_t sector, bool* locked);
uint32_t jedecVerifyLockbit(uint8_t flash, uint16_t sector, bool* locked);
uint32_t checkJedecLockBit(uint8_t flash);
uint32_t jedecUnlock(uint8_t flash, uint16_t sector, bool* unlocked);
uint32_t chipErase(uint8_t flash, uint8_t workRamOrder, uint32_t workRamAccess);

// Chip-erase progress scale for a total of T steps: k and whether the count
// is divided (T > 999) or multiplied by it.
struct EraseScale {
    uint32_t k;
    bool divide;
};
EraseScale ChipEraseScale(uint32_t total);
uint32_t ChipEraseProgress(EraseScale scale, uint32_t count);
