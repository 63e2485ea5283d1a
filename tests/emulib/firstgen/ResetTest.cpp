#include <chrono>
#include <cstring>
#include <functional>

#include "emulib/exports/e2e/RunFixture.h"
#include "emulib/firstgen/DurraTraceFixture.h"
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

// Turns RAM-monitor block `block` on, watching `address`.
uint32_t WatchBlock(QmxHost& host, uint32_t block, uint32_t address)
{
    QMX_RRMB_DATA blocks{};
    uint32_t words[64] = {};
    words[block] = 1;
    words[32 + block] = address;
    std::memcpy(blocks.bytes, words, sizeof words);
    return host.SetRRMB(1u << block, &blocks);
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
        ASSERT_EQ(WatchBlock(host, 2, 0x5000), 0u);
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

// A board-1 Durra with its trace hardware and RAM monitor, on a class-4 MCU
// (external trace; every Durra trace register written again after a reset
// in user-boot mode) in user-boot mode, trace going into the Durra's memory
// and a RAM-monitor block on.
class DurraMcuReset : public DurraTraceSession {
protected:
    static constexpr uint32_t kTraceCtrl = 0x400100, kCoverageCtrl = 0x400130, kCoverageBase = 0x400140;
    static constexpr uint32_t kDataRange = 0x84840;
    static constexpr uint16_t kPowerOn = 0x2804;
    static constexpr uint16_t kRecording = 0x0001, kLostData = 0x2000, kCoverageOn = 0x0001,
                              kCoverageFull = 0x0100, kCoverageReset = 0x2000;

    // The user-boot reset vector lies in the RAM.
    void ShapeMcu(RamOnlyRecords& records) override
    {
        records.info[mcu::info::kSeries] = 4;
        mcu::SetLe32(records.area.data(), mcu::area::kUbEnd, kRam + 0xFFF);
    }
    void SetUp() override
    {
        DurraTraceSession::SetUp();
        older.InstallRamMonitor(sim);
        uint8_t code[16] = {}, change[12] = {};
        ASSERT_EQ(host.SetPMOD(4, 0, 0, code, change), 0u);
        ASSERT_EQ(WatchBlock(host, 1, 0x6000), 0u);
        QMXORV_RM_DATA rm{{0, 0, 0, 1, 0xFE000000, 0xFFFFFFFF, 0, 0xFFFFFFFF, 2}};
        ASSERT_EQ(x.SetRM(&rm), 0u);
    }
    uint32_t SelectCoverage()
    {
        mcu::DbgRecord dbg = mcu::DefaultDbgRecord();
        mcu::SetLe32(dbg.data(), mcu::dbg::kExtTrace, 1);
        if (uint32_t r = host.SetDBG(mcu::kDbgSize, dbg.data())) {
            return r;
        }
        const QMXORV_CVB_DATA blocks{{1, 0, 0, 0}, {0x00400000, 0, 0, 0}};
        return host.SetCVB(1, &blocks);
    }
    // The places in the log of the FPGA accesses to a register.
    std::vector<size_t> Accesses(bool write, uint32_t address) const
    {
        std::vector<size_t> at;
        for (const auto& a : trace.fpga.accesses) {
            if (a.write == write && a.address == address) {
                at.push_back(a.command);
            }
        }
        return at;
    }
    std::vector<uint16_t> RecordingWrites(bool before, size_t reset) const
    {
        std::vector<uint16_t> values;
        for (const auto& a : trace.fpga.accesses) {
            if (a.write && a.address == kTraceCtrl && (a.command < reset) == before) {
                values.push_back(uint16_t(a.value & kRecording));
            }
        }
        return values;
    }
    // How often the trace registers were set up: each set-up writes the data range once.
    size_t TraceSetUps() const
    {
        return size_t(std::count_if(trace.unit.writes.begin(), trace.unit.writes.end(),
                                    [](const auto& w) { return w.first == kDataRange; }));
    }
};

// The trace circuit stops before the reset and records again after it; the
// coverage circuit's reports are kept (after a 100 ms wait, and with no
// trace set-up when coverage is selected); then trace or coverage, and the
// RAM monitor, are set again.
TEST_F(DurraMcuReset, TheDebugSetUpIsBuiltAgainAroundTheReset)
{
    for (bool coverage : {false, true}) {
        SCOPED_TRACE(coverage ? "coverage" : "trace");
        if (coverage) {
            ASSERT_EQ(SelectCoverage(), 0u);
        }
        // The circuits report lost data and a coverage reset until the MCU is reset.
        trace.fpga.SetReg(kTraceCtrl, kRecording | kLostData);
        trace.fpga.SetReg(kCoverageCtrl, kCoverageOn | kCoverageFull | kCoverageReset);
        const emusim::EmuSim::Command powerOn = sim.commands.at(kPowerOn);
        sim.commands[kPowerOn] = {powerOn.length, [this, powerOn](const std::vector<uint8_t>& p) {
                                      trace.fpga.SetReg(kTraceCtrl, 0);
                                      trace.fpga.SetReg(kCoverageCtrl, kCoverageOn | kCoverageFull);
                                      return powerOn.handle(p);
                                  }};
        sim.log.clear();
        trace.fpga.accesses.clear();
        trace.unit.writes.clear();
        ASSERT_EQ(host.REST(), 0u);

        const std::vector<uint16_t> words = sim.Words();
        // In user-boot mode the MCU is reset by a power-on with its ID code.
        const size_t reset = size_t(std::find(words.begin(), words.end(), kPowerOn) - words.begin());
        ASSERT_LT(reset, words.size());
        EXPECT_EQ(RecordingWrites(true, reset), std::vector<uint16_t>{0}) << "recording stopped";
        const std::vector<uint16_t> after = RecordingWrites(false, reset);
        EXPECT_NE(std::find(after.begin(), after.end(), kRecording), after.end()) << "and started again";
        // Trace: the set-up for a run with breaks and the RAM monitor's own;
        // coverage: only the coverage mode's, never the trace set-up.
        EXPECT_EQ(TraceSetUps(), coverage ? 1u : 2u);
        // The RAM monitor stays off while coverage is selected.
        const auto blocks = std::find(words.begin() + long(reset), words.end(), kSetBlocks);
        ASSERT_EQ(blocks != words.end(), !coverage) << "the RAM-monitor blocks set again";
        if (!coverage) {
            EXPECT_EQ(Be32(sim.log[size_t(blocks - words.begin())].params, 1), 15u);
        }
        const std::vector<size_t> bases = Accesses(true, kCoverageBase);
        const std::vector<size_t> reports = Accesses(false, kCoverageCtrl);
        if (!coverage) {
            EXPECT_TRUE(bases.empty());
            EXPECT_TRUE(reports.empty()) << "the coverage circuit is not read";
            continue;
        }
        ASSERT_FALSE(bases.empty());
        EXPECT_GT(bases.front(), reset) << "the coverage blocks set again";
        ASSERT_FALSE(reports.empty());
        const size_t stopped = Accesses(true, kTraceCtrl).front();
        EXPECT_GE(sim.log[reports.front()].when - sim.log[stopped].when, std::chrono::milliseconds(100));
        EXPECT_LT(reports.front(), reset);

        // The reports kept before the reset come with the next coverage read.
        uint32_t word = 0;
        EXPECT_EQ(host.GetCVD0(0, 0, 0, &word), 0x01030E05u) << "data lost and coverage reset";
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
        RamOnlyRecords records = RamOnlyTarget(ram);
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

    uint32_t ram = kHighRam;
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

// The older MCUs' work area and the addresses patched into the program may
// lie in the lower address half.
TEST_F(FirstGenSystemReset, WorkAreaAndAddressesNeedNoBit31)
{
    ram = 0x20000000;
    Open();
    const QMX_SRM_DATA low{srm::kFunction1 | srm::kFunction2, 0x00001234, 0x00005678, 0, 0, 0, ram};
    ASSERT_EQ(host.SetSRM(&low), 0u);
    QMX_SRM_DATA kept{};
    ASSERT_EQ(host.GetSRM(&kept), 0u);
    EXPECT_EQ(kept.workArea, ram);
    EXPECT_EQ(kept.address1, 0x00001234u);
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
