#pragma once

#include <cstdint>

#include "mcu/McuRecords.h"

namespace io {

inline constexpr uint32_t kRam = 0x20000000;
inline constexpr uint32_t kBigIo = 0x00080000;
inline constexpr uint32_t kBigIoEnd = 0x000FFFFF;
inline constexpr uint32_t kLittleIo = 0x00100000;

// A target with RAM at 0x20000000, a big-endian and a little-endian I/O
// area, no internal flash and no firmware area. The simulator is to hold the
// big-endian area so too (kBigIo .. kBigIoEnd).
struct Target {
    mcu::AreaRecord area = mcu::DefaultAreaRecord();
    mcu::InfoRecord info = mcu::DefaultInfoRecord();
    Target()
    {
        using namespace mcu;
        uint8_t* a = area.data();
        SetLe32(a, area::kIoCount, 2);
        SetLe32(a, area::kIoStart, kBigIo);
        SetLe32(a, area::kIoEnd, kBigIoEnd);
        a[area::kIoEndian] = 1;
        SetLe32(a, area::kIoStart + 4, kLittleIo);
        SetLe32(a, area::kIoEnd + 4, 0x0010FFFF);
        SetLe32(a, area::kRamStart, kRam);
        SetLe32(a, area::kRamEnd, kRam + 0x3FFFF);
        SetLe32(a, area::kPfCount, 0);
        SetLe32(a, area::kDfCount, 0);
        SetLe32(a, area::kFcuSize, 0);
        SetLeF32(info.data(), info::kMainClock, 12.5f);
    }
};

}  // namespace io
