/*
 * Checks the supply readings and the external-power command against the simulated emulator. The
 * power command is wrapped in a level change when the emulator is at level 0 and goes alone when
 * it is already at the emulation level; the command log shows which happened.
 */
#include "emulib/firstgen/FirstGenFixture.h"

namespace {

class FirstGenPowerTest : public FirstGenSession {};

TEST_F(FirstGenPowerTest, TheInformationReadConvertsTheTenBitReadings)
{
    Start(2);
    // With the six low bits clear, the ten-bit readings are 0x7640 >> 6 = 473 and 0xFFC0 >> 6 =
    // 1023, the largest possible.
    sim.rawUvcc = 0x7640;
    sim.rawVbus = 0xFFC0;
    QMXDurra_EINF_DATA info{};
    ASSERT_EQ(host.GetEINF(&info), 0u);
    EXPECT_EQ(info.uvcc, 3.04f);
    EXPECT_EQ(info.vbus, 5.61f);
}

TEST_F(FirstGenPowerTest, TheBootLevelIsLeftForThePowerCommandAndEnteredAgain)
{
    Start(2);
    ASSERT_EQ(host.EXTPWR(1, 1), 0u);
    EXPECT_EQ(sim.Words(), (std::vector<uint16_t>{0x281D, 0x28E9, 0x28EA}));
    EXPECT_EQ(sim.Sent(0x281D)[0]->params, (std::vector<uint8_t>{1}));
    EXPECT_EQ(sim.Sent(0x28E9)[0]->params, (std::vector<uint8_t>{1, 1}));
    EXPECT_EQ(sim.Sent(0x28EA)[0]->params, (std::vector<uint8_t>{0}));
    EXPECT_EQ(sim.level, 0);
}

TEST_F(FirstGenPowerTest, AFailingPowerCommandStillSwitchesBackAndIsReported)
{
    Start(1);
    sim.faults[0x28E9].status = 0x0101;
    const uint32_t r = host.EXTPWR(0, 1);
    EXPECT_NE(r, 0u);
    EXPECT_EQ(sim.Words(), (std::vector<uint16_t>{0x281D, 0x28E9, 0x28EA}));
    EXPECT_EQ(sim.level, 0);
}

TEST_F(FirstGenPowerTest, AtTheEmulationLevelOnlyThePowerCommandGoes)
{
    Start(2);
    ASSERT_EQ(host.TRANS_EML(), 0u);
    // The level change logs commands of its own, which must not count below.
    sim.log.clear();
    ASSERT_EQ(host.EXTPWR(0, 1), 0u);
    EXPECT_EQ(sim.Words(), (std::vector<uint16_t>{0x28E9}));
}

TEST_F(FirstGenPowerTest, VeskaSendsTheOlderPowerCommand)
{
    Start(4);
    ASSERT_EQ(host.EXTPWR(0, 1), 0u);
    EXPECT_EQ(sim.Words(), (std::vector<uint16_t>{0x280C}));
}

}  // namespace
