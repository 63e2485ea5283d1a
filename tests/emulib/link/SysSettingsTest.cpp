/*
 * Checks the time-out, transfer size, speed query and checksum settings, and which of them reach
 * the emulator at once. What is sent depends on the cached emulator type and on the current level.
 * New values are kept only if the exchange succeeds, except that a Veska at the boot level stores
 * its time-outs and applies them on the next change to the emulation level.
 */
#include "base/QmxResult.h"
#include "emulib/link/LinkFixture.h"
#include "link/SysSettings.h"

namespace {

class SysSettingsTest : public LinkFixture {};

TEST_F(SysSettingsTest, VeskaAtTheBootLevelDefersTheEmulatorTimeOutToTheEmulationLevel)
{
    ASSERT_EQ(DO_GetDurraEINF(nullptr), 0u);
    sim.log.clear();
    EXPECT_EQ(DO_SetTMOUT(40, 10), 0u);
    EXPECT_EQ(sim.Words(), std::vector<uint16_t>{0x2800}) << "a fresh information read, no 0x28E3";
    EXPECT_TRUE(sim.hostTimeouts.empty());
    EXPECT_EQ(GetQmxTimeOut(), 40);
    EXPECT_EQ(GetBfwTimeOut(), 10);

    sim.log.clear();
    ASSERT_EQ(DO_DurraTrans(1), 0u);
    // The change of level sends 0x281D first, then applies both stored values: 40 to the host side
    // and 10 to the emulator with 0x28E3.
    EXPECT_EQ(sim.hostTimeouts, std::vector<unsigned long>{40});
    ASSERT_EQ(sim.log.size(), 2u);
    EXPECT_EQ(sim.log[1].word, 0x28E3);
    EXPECT_EQ(sim.log[1].params, (std::vector<uint8_t>{0x00, 0x0A}));
    EXPECT_FALSE(TimeOutPending());

    sim.log.clear();
    ASSERT_EQ(DO_DurraTrans(1), 0u);
    EXPECT_EQ(sim.Words(), std::vector<uint16_t>{0x281D}) << "applied once";
}

TEST_F(SysSettingsTest, AtTheEmulationLevelTheTimeOutGoesOutAtOnce)
{
    ASSERT_EQ(DO_GetDurraEINF(nullptr), 0u);
    SetLevelEML(1);
    sim.log.clear();
    EXPECT_EQ(DO_SetTMOUT(40, 10), 0u);
    EXPECT_EQ(sim.Words(), std::vector<uint16_t>{0x28E3});
    EXPECT_EQ(sim.emulatorTimeout, 10);

    // Changing the simulator's value behind the library's back shows that DO_GetTMOUT asks the
    // emulator and does not return the stored 10.
    sim.emulatorTimeout = 7;
    uint16_t emulator = 0;
    EXPECT_EQ(DO_GetTMOUT(&emulator), 0u);
    EXPECT_EQ(emulator, 7);
}

TEST_F(SysSettingsTest, AFailedTimeOutChangeKeepsTheOldSettings)
{
    SetLevelEML(1);
    sim.faults[0x28E3].status = 0x0001;
    EXPECT_EQ(DO_SetTMOUT(40, 10), 0x01000000u);
    // 30 and 5 are the values a fresh session starts with.
    EXPECT_EQ(GetQmxTimeOut(), 30);
    EXPECT_EQ(GetBfwTimeOut(), 5);
}

TEST(DefaultTransferSize, OlderWindowsHostsGetTheSmallSize)
{
    struct Case {
        uint32_t platform;
        uint32_t major;
        uint32_t minor;
        uint32_t size;
    };
    // For platform 2 the limit lies between 5.0 and 5.1. The major number has to be compared
    // first, or 6.0 and 10.0 would count as old because of their minor 0.
    const Case cases[] = {{1, 4, 90, 1024}, {2, 4, 0, 1024}, {2, 5, 0, 1024}, {2, 5, 1, 8192},
                          {2, 6, 0, 8192},  {2, 10, 0, 8192}, {0, 0, 0, 8192}};
    for (const Case& c : cases) {
        QMX_OS_VERSION v{c.major, c.minor, 0, c.platform, {}};
        EXPECT_EQ(DefaultTransferSize(v), c.size) << c.platform << " " << c.major << "." << c.minor;
    }
}

TEST_F(SysSettingsTest, TransferSizeGoesToHostAndEmulatorAndIsKeptOnSuccess)
{
    EXPECT_EQ(DO_SetUSBTS(4096), 0u);
    EXPECT_EQ(sim.hostTransferSizes, std::vector<unsigned long>{4096});
    EXPECT_EQ(sim.transferSize, 4096u);
    EXPECT_EQ(GetUsbTransferSize(), 4096u);
    uint32_t size = 0;
    EXPECT_EQ(DO_GetUSBTS(&size), 0u);
    EXPECT_EQ(size, 4096u);

    sim.faults[0x2806].status = 0x0300;
    EXPECT_EQ(DO_SetUSBTS(1024), 0x02000000u);
    EXPECT_EQ(GetUsbTransferSize(), 4096u);
}

TEST_F(SysSettingsTest, SessionStartSpeedQueryFailureHasItsOwnCode)
{
    // Status 0x9999 is one the library does not know. DO_INIT replaces that result with
    // kErrUsbSpeed, while DO_SetUSBTS, which makes the same query, passes it on.
    sim.faults[0x2808].status = 0x9999;
    EXPECT_EQ(DO_INIT(false), qmx::kErrUsbSpeed);
    SetUp();
    sim.faults[0x2808].status = 0x0300;
    EXPECT_EQ(DO_INIT(false), 0x02000000u) << "other failures pass unchanged";
    SetUp();
    sim.faults[0x2808].status = 0x9999;
    EXPECT_EQ(DO_SetUSBTS(8192), qmx::kErrUnknownStatus) << "the plain query keeps the code";
}

TEST_F(SysSettingsTest, OlderEmulatorsReportTheirChecksumsVeskasZeros)
{
    sim.sums = {1, 2, 3, 4};
    ASSERT_EQ(DO_GetDurraEINF(nullptr), 0u);
    // The nines show that the zeros are really written; for a Veska no checksum command goes out.
    QMXDurra_SUM_DATA sums{{9, 9, 9, 9}};
    EXPECT_EQ(DO_SUMCHECK(&sums), 0u);
    EXPECT_EQ(sums.sum[0] | sums.sum[1] | sums.sum[2] | sums.sum[3], 0);
    EXPECT_EQ(sim.Words(), std::vector<uint16_t>{0x2800});

    sim.type = 2;
    // The type has to be read again, since DO_SUMCHECK goes by the cached one.
    ASSERT_EQ(DO_GetDurraEINF(nullptr), 0u);
    sim.faults[0x280D] = {.status = 0x0300, .dataWithStatus = true};  // not examined
    EXPECT_EQ(DO_SUMCHECK(&sums), 0u);
    EXPECT_EQ(sums.sum[3], 4);
}

}  // namespace
