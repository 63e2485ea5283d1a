#pragma once

#include <cstdint>

// Reading the data flash: the target forbids it until its read-enable
// registers are opened with their keys.

// 1 opens, 0 closes (restores the values found).
uint32_t SetRegDataFlashReadEnable(uint32_t open);
// Whether the block holding the address may be read now.
uint32_t GetRegDataFlashReadBlockEnable(uint32_t address, int32_t* enabled);
// The flash entry (program/erase mode) register.
uint32_t GetFentryrRegData(uint16_t* value);
void InitDataFlashReadEnable();
