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
