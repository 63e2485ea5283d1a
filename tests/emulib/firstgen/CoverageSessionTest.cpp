#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "emulib/debug/ocd/OcdFixture.h"
#include "emulib/harness/QmxHost.h"
#include "emulib/harness/RamOnlyTarget.h"
#include "mcu/McuRecords.h"
#include "sim/emu/EmuCmdSim.h"
#include "sim/emu/EmuRunSim.h"
#include "sim/emu/FirstGenSim.h"
#include "sim/emu/FpgaSim.h"

namespace {

constexpr uint32_t kTraceCtrl = 0x400100, kTraceFormat = 0x400102, kCvCtrl = 0x400130;
constexpr uint16_t kRecording = 0x0001, kLostData = 0x2000, kCvOn = 0x0001, kCvFull = 0x0100, kCvReset = 0x2000;
constexpr uint16_t kGetBlocks = 0x2870, kTraceMode = 0x2875;
constexpr uint32_t kRefused = 0x01030E06;

// A host session on a Durra with its measuring resource, and on an MCU of
// class 4, which has external trace; `Open` gives the MCU class.
class CoverageSession : public ::testing::Test {
protected:
    void Open(uint8_t mcuClass)
    {
        older.Become(sim, 2);
        core.Install(sim);
        core.firstGeneration = true;
        rows.Install(sim);
        fpga.Install(sim);
        ASSERT_EQ(host.Init(sim), 0u);
        RamOnlyRecords records = RamOnlyTarget(0x20000000);
        records.info[mcu::info::kSeries] = mcuClass;
        ASSERT_EQ(host.SetMCU(mcu::kAreaSize, records.area.data(), mcu::kHostInfoSize, records.info.data()), 0u);
        ASSERT_EQ(host.HPON(255), 0u);
        ASSERT_EQ(host.Connect(), 0u);
        // Coverage memory blocks 0 and 1: word n is 0xC0000000 | block << 16 | n.
        for (uint32_t block : {0u, 1u}) {
            std::vector<uint8_t>& data = sim.traceBlocks[block];
            for (uint32_t n = 0; n < 512; ++n) {
                const uint32_t w = 0xC0000000 | block << 16 | n;
                data.insert(data.end(), {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)});
            }
        }
        sim.log.clear();
    }
    uint32_t SelectCoverage()
    {
        mcu::DbgRecord dbg = mcu::DefaultDbgRecord();
        mcu::SetLe32(dbg.data(), mcu::dbg::kExtTrace, 1);
        return host.SetDBG(mcu::kDbgSize, dbg.data());
    }
    uint32_t Selection()
    {
        mcu::DbgRecord kept{};
        EXPECT_EQ(host.GetDBG(mcu::kDbgSize, kept.data()), 0u);
        return mcu::Le32(kept.data(), mcu::dbg::kExtTrace);
    }
    // What the FPGA reports at the next read: coverage on and the block full.
    void Report(bool lost, bool reset)
    {
        fpga.SetReg(kTraceCtrl, lost ? kLostData : 0);
        fpga.SetReg(kCvCtrl, uint16_t(kCvOn | kCvFull | (reset ? kCvReset : 0)));
    }

    QmxHost host{QMX_LIBRARY};
    emusim::EmuSim sim;
    emusim::FirstGenSim older;
    emusim::RunTarget core;
    emusim::EmuCmdSim rows;
    emusim::FpgaSim fpga;
};

TEST_F(CoverageSession, CoverageIsSelectedAndReadByTwoKibiByteBlocks)
{
    Open(4);
    ASSERT_EQ(SelectCoverage(), 0u);
    EXPECT_EQ(Selection(), 1u);
    const QMXORV_CVB_DATA blocks{{1, 0, 0, 0}, {0x00400000, 0, 0, 0}};
    ASSERT_EQ(host.SetCVB(1, &blocks), 0u);

    struct Case {
        const char* name;
        bool lost, reset;
        uint32_t result;
    };
    for (const Case& c : {Case{"clean", false, false, 0}, Case{"lost", true, false, 0x01030E03},
                          Case{"lost, then reset", false, true, 0x01030E05}}) {
        SCOPED_TRACE(c.name);
        Report(c.lost, c.reset);
        sim.log.clear();
        uint32_t words[2] = {};
        EXPECT_EQ(host.GetCVD0(0, 0x1FF, 0x200, words), c.result);
        EXPECT_EQ(words[0], 0xC00001FFu) << "the last word of the first 2 KiB block";
        EXPECT_EQ(words[1], 0xC0010000u) << "the first word of the second";
        const auto reads = sim.Sent(kGetBlocks);
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(reads[0]->params[5], 0);
        EXPECT_EQ(reads[0]->params[9], 1);
    }
}

// A mode set switches coverage on once, under its free-trace mode, leaves
// trace recording running and keeps the mode.
TEST_F(CoverageSession, AModeSetSwitchesCoverageOnOnceAndLeavesTraceRecording)
{
    Open(4);
    ASSERT_EQ(SelectCoverage(), 0u);
    fpga.SetReg(kTraceCtrl, kRecording);
    fpga.SetReg(kCvCtrl, 0);
    fpga.writes.clear();
    const QMXORV_CVM_DATA mode{{0x30000001, 0, 2}};
    ASSERT_EQ(host.SetCVM(&mode), 0u);
    const std::vector<uint16_t> coverage = fpga.WritesTo(kCvCtrl);
    EXPECT_EQ(std::count_if(coverage.begin(), coverage.end(), [](uint16_t v) { return (v & kCvOn) != 0; }), 1);
    EXPECT_EQ(fpga.Reg(kCvCtrl) & kCvOn, kCvOn);
    EXPECT_EQ(fpga.Reg(kTraceCtrl) & kRecording, kRecording);
    EXPECT_EQ(sim.Sent(kTraceMode).size(), 1u);
    QMXORV_CVM_DATA kept{};
    ASSERT_EQ(host.GetCVM(&kept), 0u);
    EXPECT_EQ(std::vector<uint32_t>(kept.word, kept.word + 3), (std::vector<uint32_t>{0x30000001, 0, 2}));
}

// A mode set whose trace mode fails to apply ends with the failure's code:
// coverage is not switched back on under the replaced mode, trace
// recording stays off, and the full rewrite of the Durra's trace registers
// stays asked for, so the next run's trace set-up writes the format
// register. A mode set that succeeded asks for no rewrite.
TEST_F(CoverageSession, AFailedModeSetLeavesCoverageOffAndTheFullRewriteAsked)
{
    Open(4);
    const QMXORV_CVM_DATA mode{{4, 1, 0}};
    for (bool fails : {true, false}) {
        SCOPED_TRACE(fails ? "failed" : "succeeded");
        ASSERT_EQ(SelectCoverage(), 0u);
        fpga.SetReg(kTraceCtrl, kRecording);
        fpga.SetReg(kCvCtrl, kCvOn);
        sim.faults.erase(kTraceMode);
        if (fails) {
            sim.faults[kTraceMode].endCode = 0x0310;
        }
        const uint32_t r = host.SetCVM(&mode);
        sim.faults.erase(kTraceMode);
        if (fails) {
            EXPECT_EQ(r, 0x02000100u) << "the trace mode's refusal";
            EXPECT_EQ(fpga.Reg(kCvCtrl) & kCvOn, 0) << "coverage stays off";
            EXPECT_EQ(fpga.Reg(kTraceCtrl) & kRecording, 0) << "trace recording stays off";
        } else {
            ASSERT_EQ(r, 0u);
        }
        ASSERT_EQ(host.SetDBG(mcu::kDbgSize, mcu::DefaultDbgRecord().data()), 0u) << "trace instead of coverage";
        fpga.writes.clear();
        ASSERT_EQ(host.GO(0, 0x20000000), 0u);
        ASSERT_EQ(host.STOP(), 0u);
        const bool formatWritten = std::any_of(fpga.writes.begin(), fpga.writes.end(),
                                               [](const auto& w) { return w.first == kTraceFormat; });
        EXPECT_EQ(formatWritten, fails);
    }
}

// Without the MCU's external trace, or while a hot-plug start is pending,
// the selection is refused and the kept settings stay as they were.
TEST_F(CoverageSession, TheSelectionIsRefusedWhereExternalTraceIsMissing)
{
    Open(3);
    EXPECT_EQ(SelectCoverage(), kRefused) << "MCU class 3";
    EXPECT_EQ(Selection(), 0u);
    uint32_t word = 0;
    EXPECT_EQ(host.GetCVD0(0, 0, 0, &word), kRefused) << "coverage not selected";
}

// Class 2 of variant 01 without its trace variant sets none of the trace
// fields of the firmware control record: the external trace that class 4
// set stays, the none that class 3 set stays too.
TEST_F(CoverageSession, AClassWithoutTraceFieldsKeepsThoseOfTheMcuBefore)
{
    Open(4);
    auto setClass = [this](uint8_t mcuClass, uint32_t word44) {
        RamOnlyRecords records = RamOnlyTarget(0x20000000);
        records.info[mcu::info::kSeries] = mcuClass;
        mcu::SetLe32(records.info.data(), mcu::info::kCaps + 12, word44);
        return host.SetMCU(mcu::kAreaSize, records.area.data(), mcu::kHostInfoSize, records.info.data());
    };
    constexpr uint32_t kVariant01 = 1u << 26;
    ASSERT_EQ(setClass(2, kVariant01), 0u);
    EXPECT_EQ(SelectCoverage(), 0u) << "after class 4";
    ASSERT_EQ(setClass(3, 0), 0u);
    ASSERT_EQ(setClass(2, kVariant01), 0u);
    EXPECT_EQ(SelectCoverage(), kRefused) << "after class 3";
}

TEST_F(CoverageSession, APendingHotPlugStartRefusesTheSelection)
{
    Open(4);
    ASSERT_EQ(host.SetHotPlug(), 0u);
    EXPECT_EQ(SelectCoverage(), kRefused);
    EXPECT_EQ(Selection(), 0u);
}

// Coverage takes the trace path: the trace exports refuse and send nothing.
TEST_F(CoverageSession, TheTraceExportsRefuseWhileCoverageIsSelected)
{
    constexpr uint32_t kCoverageSelected = 0x01030711;
    Open(4);
    ASSERT_EQ(SelectCoverage(), 0u);
    OcdExports x{QMX_LIBRARY};
    sim.log.clear();
    QMXORV_RM_DATA rm{{0, 0, 0, 1, 0xFE000000, 0xFFFFFFFF, 0, 0xFFFFFFFF, 2}};
    QMXORV_RCY_DATA rcy{};
    QMXORV_RD_DATA rd{};
    uint32_t info = 0;
    EXPECT_EQ(x.SetRM(&rm), kCoverageSelected);
    EXPECT_EQ(x.GetRM(&rm), kCoverageSelected);
    EXPECT_EQ(x.SetTRSTP(1), kCoverageSelected);
    EXPECT_EQ(x.GetRCY(&rcy), kCoverageSelected);
    EXPECT_EQ(x.GetRD(0, 0, &info, &rd), kCoverageSelected);
    EXPECT_EQ(x.ClrRD(), kCoverageSelected);
    EXPECT_TRUE(sim.log.empty());
}

// With coverage selected a step sets up the coverage run first: the
// trace control word reaches the on-chip register.
TEST_F(CoverageSession, AStepWithCoverageSelectedWritesTheTraceControlWord)
{
    constexpr uint32_t kOcdTraceCtrl = 0x84810;
    Open(4);
    QMXDurra_STEP_DATA record{};
    sim.target.erase(kOcdTraceCtrl);
    ASSERT_EQ(host.STEP(&record), 0u);
    EXPECT_EQ(sim.target.count(kOcdTraceCtrl), 0u) << "no coverage: the step leaves trace alone";
    ASSERT_EQ(SelectCoverage(), 0u);
    ASSERT_EQ(host.STEP(&record), 0u);
    EXPECT_EQ(sim.target.count(kOcdTraceCtrl), 1u);
}

}  // namespace
