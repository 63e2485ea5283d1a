#pragma once

#include <cstdint>

#include "mcu/McuRecords.h"

// A target with 32 KiB of code MRAM at 0 (32-byte write units), 8 KiB of
// data MRAM at 0x08000000 (16-byte units) and RAM at 0x20000000.
struct MramTarget {
    static constexpr uint32_t kCode = 0x00000000, kCodeSize = 0x8000;
    static constexpr uint32_t kData = 0x08000000, kDataSize = 0x2000;
    static constexpr uint32_t kRam = 0x20000000;
    mcu::AreaRecord area = mcu::DefaultAreaRecord();
    mcu::InfoRecord info = mcu::DefaultInfoRecord();
    MramTarget()
    {
        using namespace mcu;
        uint8_t* a = area.data();
        SetLe32(a, area::kRamCount, 1);
        SetLe32(a, area::kRamStart, kRam);
        SetLe32(a, area::kRamEnd, kRam + 0x3FFFF);
        SetLe32(a, area::kPfCount, 1);
        SetLe32(a, area::kPfStart, kCode);
        SetLe32(a, area::kPfBlockSize, kCodeSize);
        SetLe32(a, area::kPfBlocks, 1);
        SetLe32(a, area::kDfCount, 1);
        SetLe32(a, area::kDfStart, kData);
        SetLe32(a, area::kDfBlockSize, kDataSize);
        SetLe32(a, area::kDfBlocks, 1);
        SetLe32(a, area::kFcuSize, 0);
        SetLe32(a, area::kUbStart, 0);
        SetLe32(a, area::kUbEnd, 0);
        // Capability word 3: code MRAM kind 6, data MRAM kind 1.
        SetLe32(info.data(), info::kCaps + 12, 6u << 18 | 1u << 14);
        SetLeF32(info.data(), info::kMainClock, 16.0f);
    }
};
