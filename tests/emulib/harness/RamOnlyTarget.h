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

// A target whose one RAM area is the whole address space, reached through
// the access method given for all of it (0 the emulator's DMA, 1 the target
// CPU).
inline RamOnlyRecords WholeSpaceRamTarget(uint32_t method)
{
    using namespace mcu;
    RamOnlyRecords r = RamOnlyTarget(0);
    SetLe32(r.area.data(), area::kRamEnd, 0xFFFFFFFF);
    uint8_t* i = r.info.data();
    SetLe32(i, info::kAmCount, 1);
    SetLe32(i, info::kAmStart, 0);
    SetLe32(i, info::kAmEnd, 0xFFFFFFFF);
    SetLe32(i, info::kAmPermission, 0);
    SetLe32(i, info::kAmMethod, method);
    return r;
}
