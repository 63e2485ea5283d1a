/*
 * Checks the facility commands, the communication monitor download and the measurement clear
 * against a simulated emulator whose type is chosen by Start. Type 4 is the Veska Lite and type 5
 * the Veska, and many results differ only by that choice. Tests look at the returned code, the
 * command log and what the simulator recorded or holds in memory. A second fixture with a running
 * target shows which calls are refused until it stops.
 */
#include "emulib/exports/e2e/RunFixture.h"
#include "emulib/exports/emucmd/EmuCmdFixture.h"

namespace {

class VeskaFacilityTest : public EmuCmdSession {};

TEST_F(VeskaFacilityTest, ConfigurationMonitorPointAndLedGoOutAsGiven)
{
    Start(5);
    // 0x1A5 does not fit in one byte, so the recorded 0xA5 shows that the upper part is dropped.
    ASSERT_EQ(host.SetQynConf(0x1A5), 0u);
    ASSERT_EQ(host.SetMonitorPointAddr(), 0u);
    ASSERT_EQ(host.SetACTLED(1), 0u);
    EXPECT_EQ(rows.configurations, std::vector<uint8_t>{0xA5}) << "the low byte";
    EXPECT_EQ(rows.monitorPoints, std::vector<uint8_t>{0}) << "the target's byte order, little by default";
    EXPECT_EQ(rows.leds, (std::vector<std::vector<uint8_t>>{{1, 0}}));
    EXPECT_EQ(sim.Words(), (std::vector<uint16_t>{0x2881, 0x2880, 0x2800, 0x280F}));
}

TEST_F(VeskaFacilityTest, GatesOfTheFacilityCommands)
{
    Start(4);
    EXPECT_EQ(host.SetQynConf(1), 0x80000002u);
    EXPECT_EQ(host.SetMonitorPointAddr(), 0x80000002u);
    EXPECT_EQ(host.SetACTLED(0), 0u) << "the Veska Lite has the LED";
    // The accepted LED call above logged its own 0x280F, which has to go before the check that the
    // refused call sends none.
    sim.log.clear();
    EXPECT_EQ(host.SetACTLED(2), 0x01000000u);
    EXPECT_EQ(sim.Words().front(), 0x2800) << "refused after the information read";
    EXPECT_TRUE(sim.Sent(0x280F).empty());
    Start(5);
    EXPECT_EQ(host.MONPCOM_SEND(0xFFF80000, 1, reinterpret_cast<const uint8_t*>("x")), 0x80000002u);
    EXPECT_EQ(host.MONPCOM_OPEN(0), 0x80000002u);
    EXPECT_EQ(host.MONPCOM_CLOSE(), 0x80000002u);
}

TEST_F(VeskaFacilityTest, CommunicationMonitorDownloadOfTheVeskaLite)
{
    constexpr uint32_t kComm = 0xFFF80000, kCommSize = 0x8000;
    Start(4);
    ASSERT_EQ(host.MONPCOM_OPEN(0), 0u);
    EXPECT_EQ(sim.Sent(0x281E).size(), 2u) << "the open's two exchanges";
    const std::vector<uint8_t> block(0x40, 0x3C);
    ASSERT_EQ(host.MONPCOM_SEND(kComm + 0x20, 0x40, block.data()), 0u);
    EXPECT_EQ(host.MONPCOM_SEND(kComm - 1, 1, block.data()), 0x01000000u);
    // The length is one more than 0x200000 while block holds just 0x40 bytes, so the refusal has
    // to come before the data is read.
    EXPECT_EQ(host.MONPCOM_SEND(kComm, 0x200001, block.data()), 0x01000000u);
    // Emptied so that the count covers the close alone: 0x8000 / 8192 gives 4 blocks, the whole
    // area, although only 0x40 bytes were sent.
    downloads.blocks.clear();
    ASSERT_EQ(host.MONPCOM_CLOSE(), 0u);
    ASSERT_EQ(downloads.blocks.size(), kCommSize / 8192);
    EXPECT_EQ(downloads.blocks.front().address, kComm);
    EXPECT_EQ(sim.memory[kComm + 0x20], 0x3C);
}

TEST_F(VeskaFacilityTest, MeasurementCounterIsNotOfferedByTheVeskas)
{
    for (uint8_t type : {4, 5}) {
        Start(type);
        int32_t selector = 0;
        uint32_t count = 0;
        uint8_t flag = 0;
        unsigned long tick = 0;
        uint8_t fifo[2048];
        EXPECT_EQ(host.SetEMLMECLK(1), 0x80000002u);
        EXPECT_EQ(host.GetEMLMECLK(&selector), 0x80000002u);
        EXPECT_EQ(host.GetEMLMED(&count, &flag, &tick), 0x80000002u);
        EXPECT_EQ(host.GetD0FIFO(fifo), 0x80000002u);
        EXPECT_TRUE(sim.log.empty()) << int(type);
    }
    Start(4);
    EXPECT_EQ(host.ClrEMLMED(), 0x80000002u);
}

TEST_F(VeskaFacilityTest, TheVeskaTakesTheMeasurementClear)
{
    Start(5);
    // Bit 2 is 0x04, so clearing it turns 0x3F into 0x3B; the byte at 0x400050 shows that the
    // neighbour keeps its value.
    sim.memory[0x400050] = 0x12;
    sim.memory[0x400051] = 0x3F;
    ASSERT_EQ(host.ClrEMLMED(), 0u);
    EXPECT_EQ(sim.memory[0x400050], 0x12);
    EXPECT_EQ(sim.memory[0x400051], 0x3B) << "bit 2 cleared, bit 1 set";
}

// The facility commands wait for a stopped target.
class RunningVeskaTest : public RunSession {};

TEST_F(RunningVeskaTest, FacilityCommandsAndTheClearAreRefusedWhileTheTargetRuns)
{
    emusim::EmuCmdSim rows;
    rows.Install(sim);
    ASSERT_EQ(host.GO(0, kRam), 0u);
    sim.log.clear();
    EXPECT_EQ(host.SetQynConf(1), 0x02000000u);
    EXPECT_EQ(host.SetMonitorPointAddr(), 0x02000000u);
    EXPECT_EQ(host.ClrEMLMED(), 0x02000000u);
    EXPECT_TRUE(sim.log.empty());
}

}  // namespace
