/*
 * Checks how SetSRM judges its settings, reports them to the emulator in a 0x2837 command and
 * writes a program into target RAM, and what a download close and CLR then do with it. SetUp
 * connects a host to a simulator with four RAM areas and clears the log last, so a test sees only
 * its own commands. SrmCommands picks the 0x2837 commands out of the log, TargetLe32 reads the
 * program bytes, and GetSRM shows which settings the library kept.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "emulib/harness/QmxHost.h"
#include "mcu/McuRecords.h"
#include "sim/emu/DebugPortSim.h"
#include "sim/emu/EmuRunSim.h"

namespace {

// RAM: a low area without bit 31, two adjoining areas with bit 31 set that
// the target's security boundary makes secure, and one more after a
// one-byte gap.
constexpr uint32_t kLow = 0x20000000, kRamA = 0xA0100000, kRamB = 0xA0110000, kRamC = 0xA0180001;
// The boundary register whose value makes the secure RAM window 512 KiB.
constexpr uint32_t kRam0HighBoundary = 0x07018404;

class WorkProgramSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The simulated core and debug port are in place before Init, ahead of the first command
        // the host sends.
        core.Install(sim);
        port.Install(sim);
        ASSERT_EQ(host.Init(sim), 0u);
        using namespace mcu;
        AreaRecord area = DefaultAreaRecord();
        uint8_t* a = area.data();
        SetLe32(a, area::kIoCount, 0);
        SetLe32(a, area::kRamCount, 4);
        // End addresses are inclusive. The areas at kRamA and kRamB together run from 0xA0100000
        // to 0xA017FFFF, exactly 512 KiB; the byte at 0xA0180000 belongs to no area.
        const uint32_t ram[4][2] = {
            {kLow, kLow + 0xFFFF}, {kRamA, kRamB - 1}, {kRamB, kRamC - 2}, {kRamC, kRamC + 0xFFFE}};
        for (uint32_t i = 0; i < 4; ++i) {
            SetLe32(a, area::kRamStart + 4 * i, ram[i][0]);
            SetLe32(a, area::kRamEnd + 4 * i, ram[i][1]);
        }
        SetLe32(a, area::kPfCount, 0);
        SetLe32(a, area::kDfCount, 0);
        SetLe32(a, area::kFcuSize, 0);
        InfoRecord info = DefaultInfoRecord();
        SetLeF32(info.data(), info::kMainClock, 12.5f);
        ASSERT_EQ(host.SetMCU(kAreaSize, area.data(), kInfoSize, info.data()), 0u);
        ASSERT_EQ(host.HPON(255), 0u);
        ASSERT_EQ(host.Connect(), 0u);
        sim.target[kRam0HighBoundary + 2] = 0x18;
        sim.log.clear();
    }

    std::vector<std::vector<uint8_t>> SrmCommands() const
    {
        std::vector<std::vector<uint8_t>> out;
        for (const emusim::Logged& l : sim.log) {
            if (l.word == 0x2837) {
                out.push_back(l.params);
            }
        }
        return out;
    }
    // Indexing adds a zero entry for a byte that was never written. A check with count() that a
    // byte is absent must therefore not follow a read of that byte through here.
    uint32_t TargetLe32(uint32_t at)
    {
        return uint32_t(sim.target[at]) | uint32_t(sim.target[at + 1]) << 8 | uint32_t(sim.target[at + 2]) << 16 |
               uint32_t(sim.target[at + 3]) << 24;
    }

    QmxHost host{QMX_LIBRARY};
    emusim::EmuSim sim;
    emusim::RunTarget core;
    emusim::DebugPortTarget port;
};

TEST_F(WorkProgramSession, NoFlagsSendsOnlyTheWorkAreaStart)
{
    // With flags 0 the other fields are neither checked nor sent. A work area of 3 passes although
    // it lacks bit 31 and is no multiple of 4, and 0x9ABC, 0xDEF0 and 0x1111 do not appear in the
    // command.
    const QMX_SRM_DATA s{0, 0, 0, 0x9ABC, 0xDEF0, 0x1111, 0x00000003};
    ASSERT_EQ(host.SetSRM(&s), 0u);
    std::vector<uint8_t> expected(30, 0);
    expected[29] = 3;
    ASSERT_EQ(SrmCommands().size(), 1u);
    EXPECT_EQ(SrmCommands()[0], expected);
}

TEST_F(WorkProgramSession, RefusalsStoreNothingAndSendNothing)
{
    struct Case {
        const char* name;
        QMX_SRM_DATA settings;
        uint32_t result;
    };
    // Bit 31 alone satisfies the address check, so each row breaks one rule only.
    const uint32_t h = 0x80000000;
    // The two range rows depend on program length. The work program occupies 560 bytes, so from
    // kRamC - 0x101 (0xA017FF00) it would cross the gap at 0xA0180000. The monitor-point program
    // needs 256 bytes, but only 128 remain from 0xA018FF80 to the area's end at 0xA018FFFF.
    const Case cases[] = {
        {"unknown flag bit", {0x04, h, h, h, 0, 0, kRamA}, 0x01000000},
        {"work area without bit 31", {0x01, h, h, h, 0, 0, kLow}, 0x01000000},
        {"work area not a multiple of 4", {0x01, h, h, h, 0, 0, kRamA + 2}, 0x01000000},
        {"work program over the one-byte gap", {0x01, h, h, h, 0, 0, kRamC - 0x101}, 0x01000000},
        {"first address without bit 31", {0x01, 0x1000, h, h, 0, 0, kRamA}, 0x01000000},
        {"second address without bit 31", {0x02, h, 0x1000, h, 0, 0, kRamA}, 0x01000000},
        {"monitor value without bit 31", {0x10, h, h, 0, 0, 0, kRamA}, 0x01000000},
        // The monitor-point program ends 255 bytes into the area.
        {"monitor-point program past the RAM", {0x10, h, h, h, 0, 0, kRamC + 0xFF7F}, 0x01000000},
        {"monitor point with the work program", {0x11, h, h, h, 0, 0, kRamA}, 0x01030134},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(host.SetSRM(&c.settings), c.result);
        // Starting from 1 in every field, a 0 shows that GetSRM really filled it in.
        QMX_SRM_DATA kept{1, 1, 1, 1, 1, 1, 1};
        EXPECT_EQ(host.GetSRM(&kept), 0u);
        EXPECT_EQ(kept.flags, 0u);
        EXPECT_EQ(kept.workArea, 0u);
    }
    EXPECT_TRUE(sim.log.empty());
}

TEST_F(WorkProgramSession, MonitorPointNeedsTheVeskaEmulator)
{
    sim.type = 4;
    // The type changes after the session was opened, so the information is read again before
    // SetSRM has to judge it. The same kind of request is accepted in the monitor-point test
    // below, where the type is left alone.
    QMXDurra_EINF_DATA einf{};
    ASSERT_EQ(host.GetEINF(&einf), 0u);
    const QMX_SRM_DATA s{0x10, 0, 0, 0x80000000, 0, 0, kRamA};
    EXPECT_EQ(host.SetSRM(&s), 0x01000000u);
}

TEST_F(WorkProgramSession, WorkProgramAcrossAdjoiningAreasIsToldAndWritten)
{
    // The work area starts at 0xA010FF00: 256 of its 560 bytes lie in the area at kRamA and 304 in
    // the one at kRamB. Adjoining areas must count as one range for this to pass.
    const uint32_t w = kRamB - 0x100;
    const QMX_SRM_DATA s{0x03, 0x80001234, 0x8000ABCD, 0x80000077, 5, 6, w};
    ASSERT_EQ(host.SetSRM(&s), 0u);
    ASSERT_EQ(SrmCommands().size(), 1u);
    // Values go out most significant byte first: the flags end at byte 1, the second address is in
    // bytes 10 to 13, the first in 14 to 17 and the work area in 26 to 29. The monitor value
    // 0x80000077 and the numbers 5 and 6 stay out because flag 0x10 is not set.
    const std::vector<uint8_t> expected = {0x00, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0xAB, 0xCD, 0x80,
                                           0x00, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 0, 0, 0xA0, 0x10, 0xFF, 0x00};
    EXPECT_EQ(SrmCommands()[0], expected);
    // The program lies 132 bytes into the work area and holds its addresses least significant byte
    // first. Its last byte is at 132 + 427 = 559.
    EXPECT_EQ(TargetLe32(w + 132 + 11), 0x80001234u);
    EXPECT_EQ(TargetLe32(w + 132 + 387), 0x8000ABCDu);
    EXPECT_EQ(TargetLe32(w + 132 + 404), w + 556);
    EXPECT_EQ(sim.target[w + 132 + 427], 0x02) << "the program ends in a return";
    QMX_SRM_DATA kept{};
    ASSERT_EQ(host.GetSRM(&kept), 0u);
    EXPECT_EQ(kept.flags, 3u);
    // Fields whose flag is not set are kept as 0, not as the caller gave them.
    EXPECT_EQ(kept.monitorPoint, 0u);
    EXPECT_EQ(kept.value5, 0u);
    EXPECT_EQ(kept.workArea, w);
}

TEST_F(WorkProgramSession, MonitorPointProgramGoesBehindTheScratchBytes)
{
    const QMX_SRM_DATA s{0x10, 0, 0, 0x80000001, 0, 0, kRamA};
    ASSERT_EQ(host.SetSRM(&s), 0u);
    // Here the program starts at byte 96 and refers back to the work area's start and to byte 85,
    // both in front of it.
    EXPECT_EQ(TargetLe32(kRamA + 96 + 49), kRamA);
    EXPECT_EQ(TargetLe32(kRamA + 96 + 24), kRamA + 85);
    EXPECT_EQ(sim.target[kRamA + 255], 0x02);
    EXPECT_EQ(sim.target.count(kRamA + 256), 0u) << "nothing beyond the program";
}

// A download may land on the work area, so its close puts the program back.
TEST_F(WorkProgramSession, DownloadCloseWritesTheWorkProgramAgain)
{
    const QMX_SRM_DATA s{0x01, 0x80001234, 0, 0, 0, 0, kRamA};
    ASSERT_EQ(host.SetSRM(&s), 0u);
    // Everything from kRamA upward is wiped, so the address found at the end can only have been
    // written after this point.
    sim.target.erase(sim.target.lower_bound(kRamA), sim.target.end());
    ASSERT_EQ(host.DWNP_OPEN(), 0u);
    QMX_DWNP_CHKSUM_DATA sums{};
    ASSERT_EQ(host.DWNP_CLOSE(&sums), 0u);
    EXPECT_EQ(TargetLe32(kRamA + 132 + 11), 0x80001234u);
}

TEST_F(WorkProgramSession, ClearTellsTheEmulatorToForgetTheWorkArea)
{
    const QMX_SRM_DATA s{0x01, 0x80001234, 0, 0, 0, 0, kRamA};
    ASSERT_EQ(host.SetSRM(&s), 0u);
    // The command and the program write of SetSRM must not be mistaken for those of CLR.
    sim.log.clear();
    ASSERT_EQ(host.CLR(), 0u);
    ASSERT_EQ(SrmCommands().size(), 1u);
    // Forgetting uses the same 30-byte command, with flags and work area both 0.
    EXPECT_EQ(SrmCommands()[0], std::vector<uint8_t>(30, 0));
    // The whole log is searched, so the test does not fix where among the other commands this one
    // is sent.
    bool channelCleared = false;
    for (const emusim::Logged& l : sim.log) {
        channelCleared = channelCleared || (l.word == 0x284A && l.params == std::vector<uint8_t>{0, 0, 0, 2});
    }
    EXPECT_TRUE(channelCleared);
    QMX_SRM_DATA kept{};
    ASSERT_EQ(host.GetSRM(&kept), 0u);
    EXPECT_EQ(kept.flags, 0u);
}

}  // namespace
