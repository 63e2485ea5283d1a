#pragma once

#include <cstdint>

// Whether target addresses lie in RAM, internal flash or the trusted-memory
// area of the kept MCU records.
uint32_t IsMcuRamAddr(uint32_t address);
// Inside a program-flash block, a data-flash block, either, or the user-boot
// area.
uint32_t IsProgramRomAddr(uint32_t address);
uint32_t IsDataRomAddr(uint32_t address);
uint32_t IsMcuRomAddr(uint32_t address);
// The end of the program-flash group holding the address; of the last group
// when none holds it (0xFFFFFFFF without groups).
uint32_t GetFlashRomBlockEndAddr(uint32_t address);
// The blocks of all data-flash groups together.
uint32_t GetDataFlashBlockNum();
// 1 when start .. end touches no flash block group and not the user-boot area.
uint32_t IsNotMcuRomArea(uint32_t start, uint32_t end);
// 1 when start .. end overlaps one of the count entries.
uint32_t ChkAreaOverlap(uint32_t start, uint32_t end, const uint32_t* starts, const uint32_t* ends, uint32_t count);
// The trusted-memory area: start and end from the register operation groups.
void GetTmArea(uint32_t* start, uint32_t* end);
// Inside the trusted-memory area, or that of the second bank when the
// record gives one (register operation groups 10 and 11).
uint32_t ChkTmArea(uint32_t address);
