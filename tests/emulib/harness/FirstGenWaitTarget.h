#pragma once

#include <cstdint>

#include "emulib/harness/RamOnlyTarget.h"
#include "mcu/McuRecords.h"

// A first-version target whose RAM needs a memory wait above a CPU clock
// limit: the first 256 bytes of RAM are the listed range, the wait register
// is a 16-bit register with the wait in bit 0 (slot 40) and a longer one in
// bits 0-1 (slot 41); 16 MHz main clock, limits 32 and 100 MHz.
namespace fgwait {

inline constexpr uint32_t kWait = 0x0008C000;
inline constexpr uint32_t kLowLimit = 32, kHighLimit = 100;

inline RamOnlyRecords Records(uint32_t ram, uint8_t mcuClass, uint32_t clockKind, uint32_t listedBytes = 0x100)
{
    using namespace mcu;
    RamOnlyRecords r = RamOnlyTarget(ram);
    uint8_t* p = r.info.data();
    p[info::kSeries] = mcuClass;
    SetLe32(p, info::kCaps + 4, 0x8000 | 0x4000 | clockKind | kHighLimit << 16 | kLowLimit);
    SetLe32(p, info::RegCell(info::kRegAddr, 6, 0), ram);
    SetLe32(p, info::RegCell(info::kRegAddr, 7, 0), ram + listedBytes - 1);
    for (uint32_t entry : {0u, 1u}) {
        SetLe32(p, info::RegCell(info::kRegAddr, 5, entry), kWait);
        SetLe32(p, info::RegCell(info::kRegSize, 5, entry), 1);
        SetLe32(p, info::RegCell(info::kRegClear, 5, entry), entry == 0 ? 1 : 3);
        SetLe32(p, info::RegCell(info::kRegSet, 5, entry), entry == 0 ? 1 : 3);
    }
    SetLeF32(p, info::kMainClock, 16.0f);
    return r;
}

}  // namespace fgwait
