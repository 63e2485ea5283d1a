#include <cstring>
#include <functional>

#include "emulib/exports/e2e/RunFixture.h"
#include "base/FirstGenRunServices.h"
#include "mcu/WorkProgram.h"
#include "sim/emu/DurraTraceSim.h"
#include "sim/emu/FirstGenSim.h"

namespace {

constexpr uint16_t kSetBlocks = 0x28B0, kSystemReset = 0x2823, kMcuReset = 0x2820, kMemoryWrite = 0x2852;

uint32_t Be32(const std::vector<uint8_t>& p, size_t at)
{
    return uint32_t(p[at]) << 24 | uint32_t(p[at + 1]) << 16 | uint32_t(p[at + 2]) << 8 | p[at + 3];
}

// A connected Durra with the measuring resource, its RAM monitor watching a
// block; its trace goes into the emulator's trace memory.
class DurraResetTest : public RunSession {
protected:
    void SetUp() override
    {
        older.Become(sim, 2);
        older.InstallRamMonitor(sim);
        RunSession::SetUp();
        trace.Install(sim);
        QMX_RRMB_DATA blocks{};
        uint32_t words[64] = {};
        words[2] = 1;
        words[34] = 0x5000;
        std::memcpy(blocks.bytes, words, sizeof words);
        ASSERT_EQ(host.SetRRMB(4, &blocks), 0u);
        sim.log.clear();
    }
    emusim::FirstGenSim older;
    emusim::DurraTraceSim trace;
};

TEST_F(DurraResetTest, ASystemResetSetsTheRamMonitorBlocksAgain)
{
    ASSERT_EQ(host.SREST(), 0u);
    const std::vector<uint16_t> words = sim.Words();
    const auto reset = std::find(words.begin(), words.end(), kSystemReset);
    const auto blocks = std::find(words.begin(), words.end(), kSetBlocks);
    ASSERT_NE(blocks, words.end());
    EXPECT_LT(reset, blocks);
    const auto sent = sim.Sent(kSetBlocks);
    EXPECT_EQ(Be32(sent[0]->params, 1), 15u) << "all four blocks";
    EXPECT_EQ(Be32(sent[0]->params, 5), 4u) << "block 2 on";
    EXPECT_EQ(Be32(sent[0]->params, 21), 0x5000u);
}

TEST_F(DurraResetTest, ARefusedSystemResetRebuildsNothing)
{
    core.srestStatus = 2;
    EXPECT_EQ(host.SREST(), 0x01020006u);
    EXPECT_TRUE(sim.Sent(kSetBlocks).empty());
}

TEST_F(DurraResetTest, TheDebugClearTurnsTheRamMonitorBlocksOff)
{
    ASSERT_EQ(host.CLR(), 0u);
    const auto sent = sim.Sent(kSetBlocks);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Be32(sent[0]->params, 1), 15u) << "all four blocks";
    EXPECT_EQ(Be32(sent[0]->params, 5), 0u) << "every block off";
}

// A debug-continue MCU that starts from the external bus takes a second reset.
TEST_F(DurraResetTest, ADebugContinueBusStartResetsTwice)
{
    const struct {
        uint8_t debugContinue;
        uint32_t resetMode;
        size_t resets;
    } cases[] = {{1, 2, 2}, {1, 10, 2}, {1, 0, 1}, {0, 2, 1}};
    for (const auto& c : cases) {
        RamOnlyRecords records = RamOnlyTarget(kRam);
        records.info[mcu::info::kDebugContinue] = c.debugContinue;
        ASSERT_EQ(host.SetMCU(mcu::kAreaSize, records.area.data(), mcu::kHostInfoSize, records.info.data()), 0u);
        uint8_t code[16] = {}, change[16] = {};
        ASSERT_EQ(host.SetPMOD(0, c.resetMode, 0, code, change), 0u);
        sim.log.clear();
        ASSERT_EQ(host.REST(), 0u);
        EXPECT_EQ(Count(kMcuReset), c.resets) << int(c.debugContinue) << " " << c.resetMode;
    }
}

// A connected Durra whose target has 64 KiB of RAM at kHighRam (bit 31 set,
// as the work-program settings want), with the MCU information the test
// gives.
constexpr uint32_t kHighRam = 0x80000000;
// A work area that ends with the older double-precision program at the
// RAM's last byte.
constexpr uint32_t kWork = kHighRam + 0x10000 - 1216;

class FirstGenSystemReset : public ::testing::Test {
protected:
    void Open(const std::function<void(uint8_t* info)>& tweak = [](uint8_t*) {})
    {
        older.Become(sim, 2);
        older.InstallRamMonitor(sim);
        core.Install(sim);
        core.firstGeneration = true;
        trace.Install(sim);
        ASSERT_EQ(host.Init(sim), 0u);
        RamOnlyRecords records = RamOnlyTarget(kHighRam);
        tweak(records.info.data());
        ASSERT_EQ(host.SetMCU(mcu::kAreaSize, records.area.data(), mcu::kHostInfoSize, records.info.data()), 0u);
        ASSERT_EQ(host.HPON(255), 0u);
        ASSERT_EQ(host.Connect(), 0u);
        sim.log.clear();
    }
    // Where the reset command and the first MCU reset after it came.
    size_t ResetsAfterTheSystemReset() const
    {
        const std::vector<uint16_t> words = sim.Words();
        const auto reset = std::find(words.begin(), words.end(), kSystemReset);
        return size_t(std::count(reset, words.end(), kMcuReset));
    }

    QmxHost host{QMX_LIBRARY};
    emusim::EmuSim sim;
    emusim::FirstGenSim older;
    emusim::RunTarget core;
    emusim::DurraTraceSim trace;
};

TEST(FirstGenResetRule, WhenTheSystemResetIsFollowedByAnMcuReset)
{
    struct Case {
        uint8_t debugContinue;
        uint32_t processorMode, flashKind;
        bool optionWritten, mcuReset;
    };
    const Case cases[] = {
        {0, 0, 0, false, false}, {1, 0, 0, false, true}, {1, 4, 0, false, false}, {2, 0, 0, false, false},
        {0, 4, 3, false, true},  {0, 0, 1, false, false}, {0, 4, 0, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(firstgen::McuResetAfterSystemReset(c.debugContinue, c.processorMode, c.flashKind, c.optionWritten),
                  c.mcuReset)
            << int(c.debugContinue) << " " << c.processorMode << " " << c.flashKind << " " << c.optionWritten;
    }
}

// The debug settings ask for the option-setting step: it runs after the
// reset command and before the debug set-up is built again; a flash that
// is busy leaves the option-setting memory alone.
TEST_F(FirstGenSystemReset, TheOptionSettingStepRunsWhenTheDebugSettingsAskForIt)
{
    Open();
    const std::vector<uint16_t> plain = [&] {
        EXPECT_EQ(host.SREST(), 0u);
        return sim.Words();
    }();
    mcu::DbgRecord dbg = mcu::DefaultDbgRecord();
    mcu::SetLe32(dbg.data(), mcu::dbg::kFlashWrite1, 1);
    ASSERT_EQ(host.SetDBG(mcu::kDbgSize, dbg.data()), 0u);
    sim.log.clear();
    ASSERT_EQ(host.SREST(), 0u);
    const std::vector<uint16_t> words = sim.Words();
    ASSERT_GT(words.size(), plain.size()) << "the option-setting memory is read";
    const size_t added = size_t(std::mismatch(plain.begin(), plain.end(), words.begin()).second - words.begin());
    const auto at = [&](uint16_t word) { return size_t(std::find(words.begin(), words.end(), word) - words.begin()); };
    EXPECT_GT(added, at(kSystemReset));
    EXPECT_LT(added, at(kSetBlocks)) << "before the RAM-monitor blocks are set again";
}

TEST_F(FirstGenSystemReset, AnMcuInDebugContinueModeIsResetAsWell)
{
    Open([](uint8_t* info) { info[mcu::info::kDebugContinue] = 1; });
    ASSERT_EQ(host.SREST(), 0u);
    EXPECT_EQ(ResetsAfterTheSystemReset(), 1u);
}

// The older double-precision program lies at +276 to +1215 of the work
// area, so a work area of 1216 bytes holds it.
TEST_F(FirstGenSystemReset, TheOlderDoublePrecisionProgramIsWrittenAtItsOwnRange)
{
    Open([](uint8_t* info) { mcu::SetLe32(info, mcu::info::kFpuKind, 2); });
    const QMX_SRM_DATA settings{srm::kFunction1 | srm::kFunction2, 0x80001234, 0x80005678, 0, 0, 0, kWork};
    ASSERT_EQ(host.SetSRM(&settings), 0u);
    const QMX_SRM_DATA pastTheRam{srm::kFunction1, 0x80001234, 0, 0, 0, 0, kWork + 4};
    EXPECT_EQ(host.SetSRM(&pastTheRam), 0x01000000u);
    ASSERT_EQ(host.SetSRM(&settings), 0u);
    sim.target.clear();
    sim.log.clear();
    ASSERT_EQ(host.SREST(), 0u);
    ASSERT_EQ(sim.Words().back(), kMemoryWrite) << "the program write comes last";
    EXPECT_EQ(sim.target.count(kWork + 275), 0u);
    EXPECT_EQ(sim.target.count(kWork + 1216), 0u);
    size_t written = 0;
    for (uint32_t a = kWork + 276; a <= kWork + 1215; ++a) {
        written += sim.target.count(a);
    }
    EXPECT_EQ(written, 940u);
    const auto le32 = [&](uint32_t at) {
        return uint32_t(sim.target[at]) | sim.target[at + 1] << 8 | sim.target[at + 2] << 16 |
               uint32_t(sim.target[at + 3]) << 24;
    };
    const uint32_t program = kWork + 276;
    EXPECT_EQ(le32(program + 11), 0x80001234u);
    EXPECT_EQ(le32(program + 887), 0x80005678u);
    EXPECT_EQ(le32(program + 460), kWork + 4);
    EXPECT_EQ(le32(program + 904), kWork + 1199);
}

}  // namespace
