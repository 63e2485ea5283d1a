#pragma once

#include <cstdint>
#include <vector>

#include "mcu/McuRecords.h"
#include "emulib/harness/SfrImage.h"
#include "sim/emu/EmuSim.h"

// A target whose listed memory-wait range needs the wait above a CPU clock
// limit: the wait is bit 0 of a byte register, and the clock registers the
// target holds give 120 MHz (PLL x10 from 24 MHz, output divider 2).
namespace memwait {

inline constexpr uint32_t kWaitRegister = 0x07019100;
inline constexpr uint32_t kUnlockRegister = 0x07019104;

inline void Describe(mcu::InfoRecord& info, uint32_t limit, uint32_t first, uint32_t last)
{
    using namespace mcu;
    uint8_t* p = info.data();
    SetLe32(p, info::kCaps + 4, 0x8000 | 0x4000 | 0x1C00 | limit);
    SetLe32(p, info::RegCell(info::kRegAddr, 6, 0), first);
    SetLe32(p, info::RegCell(info::kRegAddr, 7, 0), last);
    SetLe32(p, info::RegCell(info::kRegAddr, 5, 0), kWaitRegister);
    SetLe32(p, info::RegCell(info::kRegSize, 5, 0), 0);
    SetLe32(p, info::RegCell(info::kRegClear, 5, 0), 0x01);
    SetLe32(p, info::RegCell(info::kRegSet, 5, 0), 0x01);
    SetLe32(p, info::RegCell(info::kRegAddr, 16, 1), kUnlockRegister);
    SetLe32(p, info::RegCell(info::kRegSize, 16, 1), 0);
    SetLe32(p, info::RegCell(info::kRegSet, 16, 1), 0x5A);
    SetLeF32(p, info::kMainClock, 24.0f);
}

inline void Clock120(emusim::EmuSim& sim)
{
    sfr::Put(sim, 0x07018010, 4, 0x0100);  // the wait is in effect at this access level
    sfr::Put(sim, 0x07019026, 1, 5);       // PLL
    sfr::Put(sim, 0x0701904C, 2, 1);       // output divider 2
    sfr::Put(sim, 0x070190AC, 4, 0x0900);  // multiplier 10
    sfr::Put(sim, kWaitRegister, 1, 0xF0);
}

// A register write of the wait register; its value is params[13].
inline bool IsWaitWrite(const emusim::Logged& l)
{
    const std::vector<uint8_t>& p = l.params;
    return l.word == 0x2851 && (uint32_t(p[7]) << 24 | p[8] << 16 | p[9] << 8 | p[10]) == kWaitRegister;
}

// The values written to the wait register since the log was cleared.
inline std::vector<uint8_t> WaitWrites(const emusim::EmuSim& sim)
{
    std::vector<uint8_t> writes;
    for (const emusim::Logged& l : sim.log) {
        if (IsWaitWrite(l)) {
            writes.push_back(l.params[13]);
        }
    }
    return writes;
}

}  // namespace memwait
