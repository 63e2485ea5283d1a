/*
 * Checks how EXTPWR2 switches the target's supply, given a mode and a voltage in tenths of a volt.
 * The library remembers the last mode, and a remembered mode other than 0 makes the next switch-on
 * send a switch-off first. Tests set the voltage the target shows, make a request and compare the
 * 0x28EE commands from Switches and the result code. TargetShows(0) between requests makes the
 * target look unpowered again, and clearing the log separates one request from the next.
 */
#include "emulib/exports/emucmd/EmuCmdFixture.h"

namespace {

class PowerTest : public EmuCmdSession {
protected:
    void SetUp() override
    {
        EmuCmdSession::SetUp();
        Start(5);
        // An emulator that may refuse the switch-off alone.
        auto handle = sim.commands[0x28EE].handle;
        // The simulator's own handler is copied before it is replaced, since the new one passes on
        // to it whatever it does not refuse. The first parameter is the mode, and 0 there means
        // switch off.
        sim.commands[0x28EE].handle = [this, handle](const std::vector<uint8_t>& p) {
            if (refuseSwitchOff && p[0] == 0) {
                emusim::Reply refused;
                refused.status = 0x0300;
                return refused;
            }
            return handle(p);
        };
    }
    bool refuseSwitchOff = false;
    // The parameters of every switch command sent.
    std::vector<std::vector<uint8_t>> Switches() const
    {
        std::vector<std::vector<uint8_t>> sent;
        for (const auto* l : sim.Sent(0x28EE)) {
            sent.push_back(l->params);
        }
        return sent;
    }
    void TargetShows(double volts) { sim.rawUvcc = emusim::EmuSim::Raw(volts); }
};

TEST_F(PowerTest, SwitchOnFromColdSendsTheFrameAndChecksTheVoltageReached)
{
    // The supply reaches 3.3 * 0.89 = 2.937 V, just under the 2.97 V limit, which is 90 percent of
    // 3.3 V.
    sim.supplyReached = 0.89;
    EXPECT_EQ(host.EXTPWR2(1, 33), 0x010A0000u) << "the target stays below 2.97 V";
    EXPECT_EQ(sim.Words(), (std::vector<uint16_t>{0x2800, 0x28EE, 0x2800}))
        << "no power-source read and no switch-off at 0 V with nothing remembered";
    EXPECT_EQ(Switches(), (std::vector<std::vector<uint8_t>>{{0x01, 0x01, 0x4A, 0x00}}))
        << "mode 1, 330 hundredths, supply source 0";

    sim.log.clear();
    sim.supplyReached = 1.0;
    TargetShows(0);
    // The earlier request failed its voltage check, yet its mode was remembered. The switch-off
    // already carries the new request's voltage, 0x014A.
    EXPECT_EQ(host.EXTPWR2(1, 33), 0u);
    EXPECT_EQ(Switches(), (std::vector<std::vector<uint8_t>>{{0, 0x01, 0x4A, 0}, {1, 0x01, 0x4A, 0}}))
        << "the remembered mode 1 asks for a switch-off first";
}

TEST_F(PowerTest, RememberedSettingDecidesTheSwitchOffBeforeTheNextSwitchOn)
{
    struct Case {
        uint32_t mode;
        uint8_t value;
        size_t switchesOfNextOn;  // 2 when the remembered mode is not 0
    };
    // A value of 0 counts as off whatever the mode: (1, 0) leaves nothing to switch off, just like
    // mode 0 with 33.
    const Case cases[] = {{1, 0, 1}, {3, 25, 2}, {2, 30, 2}, {0, 33, 1}};
    for (const Case& c : cases) {
        ASSERT_EQ(host.EXTPWR2(c.mode, c.value), 0u) << c.mode;
        TargetShows(0);
        sim.log.clear();
        ASSERT_EQ(host.EXTPWR2(2, 18), 0u);
        EXPECT_EQ(Switches().size(), c.switchesOfNextOn) << "after (" << c.mode << ", " << int(c.value) << ")";
        // Ends each row with the supply off and mode 0 remembered, so rows do not affect one
        // another.
        ASSERT_EQ(host.EXTPWR2(0, 0), 0u);
        TargetShows(0);
    }
}

TEST_F(PowerTest, ArgumentsAndEmulatorType)
{
    struct Case {
        uint32_t mode;
        uint8_t value;
        uint32_t code;
    };
    // The voltage limits depend on the mode. Mode 2 refuses 17 and takes 18, mode 1 refuses 51,
    // and mode 3 takes both 17 and 99. There is no mode 5.
    const Case cases[] = {{2, 17, 0x80000002}, {1, 51, 0x80000002}, {4, 17, 0x80000002}, {5, 33, 0x80000002},
                          {3, 17, 0},          {3, 99, 0},          {4, 50, 0},          {2, 18, 0}};
    for (const Case& c : cases) {
        sim.log.clear();
        EXPECT_EQ(host.EXTPWR2(c.mode, c.value), c.code) << c.mode << " " << int(c.value);
        if (c.code != 0) {
            EXPECT_TRUE(Switches().empty());
        }
    }
    Start(4);
    EXPECT_EQ(host.EXTPWR2(1, 33), 0x80000002u);
}

TEST_F(PowerTest, AnExternallySuppliedTargetIsNotSwitched)
{
    TargetShows(3.3);
    sim.powerSource = 1;
    // The request is refused without any switch command, but the level is still put back to 0
    // afterwards.
    EXPECT_EQ(host.EXTPWR2(4, 50), 0x02000105u);
    EXPECT_EQ(sim.Words(), (std::vector<uint16_t>{0x2800, 0x281D, 0x2819, 0x281D}))
        << "the source is read at level 1 and the emulator goes back to its level";
    EXPECT_EQ(sim.log[1].params, std::vector<uint8_t>{1});
    EXPECT_EQ(sim.log[3].params, std::vector<uint8_t>{0});
    EXPECT_EQ(host.EXTPWR2(2, 50), 0u) << "mode 2 is not checked against the source";
}

TEST_F(PowerTest, AfterTheIdCodeStepTheSameModeOnlyChangesTheVoltage)
{
    ASSERT_EQ(host.EXTPWR2(1, 50), 0u);
    ASSERT_EQ(host.HPON(255), 0u);
    sim.log.clear();
    // Once HPON has run, repeating the mode sends 0x2805 with the voltage, 0x01F4 for 5.00 V, and
    // the supply is never interrupted. A different mode, as below, still needs the switch-off and
    // switch-on.
    ASSERT_EQ(host.EXTPWR2(1, 50), 0u);
    EXPECT_TRUE(Switches().empty());
    const auto changes = sim.Sent(0x2805);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0]->params, (std::vector<uint8_t>{0x01, 0xF4, 0, 0, 0x03, 0xE8}));

    sim.log.clear();
    ASSERT_EQ(host.EXTPWR2(4, 50), 0u);
    EXPECT_EQ(Switches(), (std::vector<std::vector<uint8_t>>{{0, 0x01, 0xF4, 0}, {4, 0x01, 0xF4, 0}}));
}

TEST_F(PowerTest, TheSwitchOffBeforeASwitchOnIsNotLookedAt)
{
    ASSERT_EQ(host.EXTPWR2(1, 33), 0u);
    refuseSwitchOff = true;
    sim.log.clear();
    EXPECT_EQ(host.EXTPWR2(2, 50), 0u);
    EXPECT_EQ(Switches(), (std::vector<std::vector<uint8_t>>{{0, 0x01, 0xF4, 0}, {2, 0x01, 0xF4, 0}}))
        << "the refused switch-off is followed by the switch-on";

    refuseSwitchOff = false;
    // This fault hits every 0x28EE command, unlike refuseSwitchOff, so the switch-on fails as
    // well.
    sim.faults[0x28EE].status = 0x0300;
    TargetShows(0);
    sim.log.clear();
    EXPECT_EQ(host.EXTPWR2(1, 33), 0x02000000u) << "the switch-on's own failure is the result";
    sim.faults.clear();
    TargetShows(0);
    sim.log.clear();
    ASSERT_EQ(host.EXTPWR2(2, 50), 0u);
    // Two commands show that a mode other than 0 is still remembered after the failure.
    EXPECT_EQ(Switches().size(), 2u) << "the failed request left the remembered mode 2";
}

TEST_F(PowerTest, AFailedInformationReadEndsTheCommandBeforeAnySwitch)
{
    // The low byte of the status shows in the result: 0x0301 gives 0x02000001, where 0x0300 gave
    // 0x02000000 above.
    sim.faults[0x2800].status = 0x0301;
    EXPECT_EQ(host.EXTPWR2(1, 33), 0x02000001u);
    EXPECT_TRUE(Switches().empty());
}

}  // namespace
