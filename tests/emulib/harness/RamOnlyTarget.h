#pragma once

#include <cstdint>
#include <cstring>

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

// All memory reached through one access method (0 the emulator's DMA, 1
// the target CPU).
inline void SetAccessMethodForAll(mcu::InfoRecord& record, uint32_t method)
{
    using namespace mcu;
    uint8_t* i = record.data();
    SetLe32(i, info::kAmCount, 1);
    SetLe32(i, info::kAmStart, 0);
    SetLe32(i, info::kAmEnd, 0xFFFFFFFF);
    SetLe32(i, info::kAmPermission, 0);
    SetLe32(i, info::kAmMethod, method);
}

// A target whose one RAM area is the whole address space, reached through
// the access method given for all of it.
inline RamOnlyRecords WholeSpaceRamTarget(uint32_t method)
{
    RamOnlyRecords r = RamOnlyTarget(0);
    mcu::SetLe32(r.area.data(), mcu::area::kRamEnd, 0xFFFFFFFF);
    SetAccessMethodForAll(r.info, method);
    return r;
}

// A RAM-only target whose MCU has eight execution-address events and two
// performance counters (class-3 trace).
inline RamOnlyRecords ClassThreeTraceTarget(uint32_t ram)
{
    RamOnlyRecords r = RamOnlyTarget(ram);
    const uint16_t execEvents = 8, perfCounters = 2;
    std::memcpy(r.info.data() + 0x0305, &execEvents, 2);
    std::memcpy(r.info.data() + mcu::info::kPerfCounters, &perfCounters, 2);
    return r;
}
