#pragma once

#include "mcu/McuRecords.h"

// An area record with no I/O, RAM, flash, FCU or external areas, for tests
// to add just the areas they need.
inline mcu::AreaRecord BareArea()
{
    using namespace mcu;
    AreaRecord a = DefaultAreaRecord();
    uint8_t* p = a.data();
    for (uint32_t count : {area::kIoCount, area::kRamCount, area::kPfCount, area::kDfCount, area::kFcuSize,
                           area::kExCount}) {
        SetLe32(p, count, 0);
    }
    return a;
}
