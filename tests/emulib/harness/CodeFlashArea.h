#pragma once

#include <cstdint>

#include "mcu/McuRecords.h"

// The area record of a code-flash MCU: 256 KiB of RAM at 0x20000000 and one
// user mat of equal blocks that ends at the top of the address space.
inline mcu::AreaRecord CodeFlashArea(uint32_t blocks, uint32_t blockSize)
{
    using namespace mcu;
    AreaRecord area = DefaultAreaRecord();
    uint8_t* a = area.data();
    SetLe32(a, area::kIoCount, 0);
    SetLe32(a, area::kRamCount, 1);
    SetLe32(a, area::kRamStart, 0x20000000);
    SetLe32(a, area::kRamEnd, 0x2003FFFF);
    SetLe32(a, area::kExCount, 0);
    SetLe32(a, area::kDfCount, 0);
    SetLe32(a, area::kFcuSize, 0);
    SetLe32(a, area::kPfCount, 1);
    SetLe32(a, area::kPfStart, uint32_t(0x100000000ull - uint64_t(blocks) * blockSize));
    SetLe32(a, area::kPfBlockSize, blockSize);
    SetLe32(a, area::kPfBlocks, blocks);
    return area;
}
