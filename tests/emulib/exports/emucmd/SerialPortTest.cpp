/*
 * Exercises the serial port exports on a connected session and checks their results, outputs and
 * logged commands. The base fixture sets the session up, then rows is installed on the same
 * simulator, so that values set through the host can be queried back. The tests cover the round
 * trip, calls during a run, failed queries and the external port table.
 */
#include "emulib/exports/e2e/RunFixture.h"
#include "emulib/exports/emucmd/EmuCmdFixture.h"

namespace {

// A connected session whose target can be set running.
class SerialPortTest : public RunSession {
protected:
    void SetUp() override
    {
        RunSession::SetUp();
        rows.Install(sim);
    }
    emusim::EmuCmdSim rows;
};

TEST_F(SerialPortTest, BaudRateAndControlWordRoundTrip)
{
    ASSERT_EQ(host.SetSCIBR(115200), 0u);
    ASSERT_EQ(host.SetSCICTRL(0x8123), 0u);
    // Values go out high byte first: 115200 is 0x0001C200, hence 00 01 C2 00.
    EXPECT_EQ(sim.log[0].params, (std::vector<uint8_t>{0x00, 0x01, 0xC2, 0x00}));
    EXPECT_EQ(sim.log[1].params, (std::vector<uint8_t>{0x81, 0x23}));
    rows.baudSecond = 0xA1B2C3D4;
    uint32_t rate = 0, second = 0;
    uint16_t control = 0;
    ASSERT_EQ(host.GetSCIBR(&rate, &second), 0u);
    ASSERT_EQ(host.GetSCICTRL(&control), 0u);
    EXPECT_EQ(rate, 115200u);
    EXPECT_EQ(second, 0xA1B2C3D4u);
    EXPECT_EQ(control, 0x8123);
    EXPECT_EQ(sim.Words(), (std::vector<uint16_t>{0x2864, 0x2866, 0x2865, 0x2867}));
}

TEST_F(SerialPortTest, OnlyTheBaudRateQueryWaitsForAStoppedTarget)
{
    ASSERT_EQ(host.GO(0, kRam), 0u);
    sim.log.clear();
    // The 7s are markers that a refused query must not overwrite.
    uint32_t rate = 7, second = 7;
    uint16_t control = 0;
    EXPECT_EQ(host.GetSCIBR(&rate, &second), 0x02000000u);
    EXPECT_TRUE(sim.log.empty()) << "refused without traffic";
    EXPECT_EQ(rate, 7u);
    EXPECT_EQ(host.SetSCIBR(9600), 0u);
    EXPECT_EQ(host.SetSCICTRL(1), 0u);
    EXPECT_EQ(host.GetSCICTRL(&control), 0u);
    EXPECT_EQ(control, 1);
}

TEST_F(SerialPortTest, AFailedQueryLeavesTheOutputsAlone)
{
    sim.faults[0x2865].status = 0x0300;
    uint32_t rate = 7, second = 7;
    EXPECT_EQ(host.GetSCIBR(&rate, &second), 0x02000000u);
    EXPECT_EQ(rate, 7u);
    EXPECT_EQ(second, 7u);
    // This query fails by a wrong echo instead of a status, which gives a different result code
    // from the one above.
    sim.faults[0x2867].echo = 0x1234;
    uint16_t control = 9;
    EXPECT_EQ(host.GetSCICTRL(&control), 0x7F000002u);
    EXPECT_EQ(control, 9);
}

TEST_F(SerialPortTest, ExternalPortExportsDoNothingAndReturnZero)
{
    ASSERT_EQ(host.externalPort.size(), 14u);
    for (auto call : host.externalPort) {
        EXPECT_EQ(call(), 0u);
    }
    EXPECT_TRUE(sim.log.empty());
}

}  // namespace
