#include <gtest/gtest.h>

#include <functional>

#include "emulib/harness/QmxHost.h"

// The session start does not report how the switch to the boot level went:
// the emulator-information read that follows decides the result.
namespace {

TEST(SessionLevelSwitchTest, TheInformationReadDecidesTheSessionStart)
{
    struct Case {
        const char* what;
        std::function<void(emusim::EmuSim&)> fault;
        uint32_t code;
    };
    const Case cases[] = {
        {"switch and read answer", [](emusim::EmuSim&) {}, 0},
        {"switch refused", [](emusim::EmuSim& s) { s.faults[0x281D].status = 0x0300; }, 0},
        {"switch refused, read refused", [](emusim::EmuSim& s) {
             s.faults[0x281D].status = 0x0300;
             s.faults[0x2800].status = 0x0301;
         }, 0x02000001},
    };
    QmxHost host{QMX_LIBRARY};
    for (const Case& c : cases) {
        emusim::EmuSim sim;
        c.fault(sim);
        EXPECT_EQ(host.Init(sim), c.code) << c.what;
        const std::vector<uint16_t> words = sim.Words();
        ASSERT_GE(words.size(), 4u) << c.what;
        EXPECT_EQ(words[2], 0x281D) << c.what;
        EXPECT_EQ(words[3], 0x2800) << c.what << ": the read follows the switch";
    }
}

TEST(SessionLevelSwitchTest, ARefusedSwitchLeavesTheEmulationLevelCleared)
{
    // A Durra at the emulation level switches with its emulation-level word;
    // after a session start whose boot switch was refused it must not.
    QmxHost host{QMX_LIBRARY};
    emusim::EmuSim sim;
    sim.type = 2;
    ASSERT_EQ(host.Init(sim), 0u);
    ASSERT_EQ(host.TRANS_EML(), 0u);
    sim.faults[0x281D].status = 0x0300;
    ASSERT_EQ(host.Init(sim), 0u);
    sim.faults.clear();
    sim.log.clear();
    EXPECT_EQ(host.TRANS_YWJ(), 0u);
    EXPECT_EQ(sim.Words(), std::vector<uint16_t>{0x281D});
}

}  // namespace
