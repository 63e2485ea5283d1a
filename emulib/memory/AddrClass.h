#pragma once

#include <cstdint>

// Whether target addresses lie in RAM, internal flash or the trusted-memory
// area of the kept MCU records.
uint32_t IsMcuRamAddr(uint32_t address);
// Inside a program-flash or data-flash block, or the user-boot area.
uint32_t IsMcuRomAddr(uint32_t address);
// 1 when start .. end touches no flash block group and not the user-boot area.
uint32_t IsNotMcuRomArea(uint32_t start, uint32_t end);
// 1 when start .. end overlaps one of the count entries.
uint32_t ChkAreaOverlap(uint32_t start, uint32_t end, const uint32_t* starts, const uint32_t* ends, uint32_t count);
// The trusted-memory area: start and end from the register operation groups.
void GetTmArea(uint32_t* start, uint32_t* end);
uint32_t ChkTmArea(uint32_t address);
