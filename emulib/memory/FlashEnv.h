#pragma once

#include <cstdint>

// What a flash write disturbs in the target and puts back afterwards: the
// work RAM, the flash control unit's RAM and the flash access registers.

inline constexpr uint32_t kFcuRamRoom = 8192;

void NewEscWorkRamCacheMem(uint32_t size);
void DeleteEscWorkRamCacheMem();
uint8_t* GetEscWorkRamBuffer();
uint32_t GetEscWorkRamSize();

uint32_t getFcuRam();
uint32_t setFcuRam();
// 1 saves, 0 restores the flash access registers of the MCU class.
uint32_t EscFlashAccessSfr(uint32_t save);
void ClrFlashAccessSfrSave();
// Opens (1) or restores (0) register protection bits; `opened` says
// whether the open changed anything.
uint32_t EscMcuPrcrProtect(uint32_t open, uint32_t bits, uint32_t* opened);
