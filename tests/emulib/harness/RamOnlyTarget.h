#pragma once

#include <cstdint>

#include "mcu/McuRecords.h"

// The MCU records of a RAM-only target: 64 KiB of RAM at ram, no I/O, flash
// or flash controller, and a 12.5 MHz main clock.
struct RamOnlyRecords {
    mcu::AreaRecord area;
    mcu::InfoRecord info;
};

inline RamOnlyRecords RamOnlyTarget(uint32_t ram)
{
    using namespace mcu;
    RamOnlyRecords r{DefaultAreaRecord(), DefaultInfoRecord()};
    uint8_t* a = r.area.data();
    SetLe32(a, area::kIoCount, 0);
    SetLe32(a, area::kRamStart, ram);
    SetLe32(a, area::kRamEnd, ram + 0xFFFF);
    SetLe32(a, area::kPfCount, 0);
    SetLe32(a, area::kDfCount, 0);
    SetLe32(a, area::kFcuSize, 0);
    SetLeF32(r.info.data(), info::kMainClock, 12.5f);
    return r;
}
