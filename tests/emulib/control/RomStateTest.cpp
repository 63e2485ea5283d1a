#include <gtest/gtest.h>

#include <vector>

#include "emulib/control/McuCtlFixture.h"
#include "control/McuSfr.h"

namespace {

using RomStateTest = McuCtlFixture;

// The addresses of the memory reads logged, in order.
std::vector<uint32_t> ReadAddresses(const emusim::EmuSim& sim)
{
    std::vector<uint32_t> at;
    for (const emusim::Logged* l : sim.Sent(0x2850)) {
        const std::vector<uint8_t>& p = l->params;
        at.push_back(uint32_t(p[8]) << 24 | p[9] << 16 | p[10] << 8 | p[11]);
    }
    return at;
}

// The mode control and system control registers are on-chip-debug aliases:
// each access level reaches them at its own address; without a level none
// is read.
TEST_F(RomStateTest, ModeRegistersFollowTheAccessLevel)
{
    struct Case {
        uint8_t level;
        uint32_t result;
        std::vector<uint32_t> reads;
    } cases[] = {
        {1, 0, {0x070193D4, 0x07019006}},
        {2, 0, {0x870193D4, 0x870193FA, 0x87019006}},
        {0, 0x02000800, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.level));
        SetALORV(c.level);
        sim.target.clear();
        // Mode bit 8 set (in the register's high byte): the state is the
        // system control register's.
        sim.target[0x070193D5] = 0x01;
        sim.target[0x870193D5] = 0x01;
        sim.log.clear();
        uint32_t rom = 9, bus = 9;
        EXPECT_EQ(GetMcuRomExtBusStatInfo(&rom, &bus), c.result);
        EXPECT_EQ(ReadAddresses(sim), c.reads);
    }
    SetALORV(1);
}

}  // namespace
