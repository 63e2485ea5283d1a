/*
 * Checks the first-generation coverage functions by calling them directly against a simulated
 * emulator and FPGA. The block and mode settings they keep live outside the fixture, so SetUp
 * selects coverage and sets the blocks anew for each fixture test. A test then plants register
 * values that the next operation will find, makes the call, and judges it by the result code, the
 * registers, the FPGA's write list and the commands sent. The mode conversion alone is checked
 * without a fixture, as it only maps its input words to a record.
 */
#include <gtest/gtest.h>

#include <vector>

#include "emulib/debug/ocd/FpgaFixture.h"
#include "control/McuReset.h"
#include "debug/TrcSet.h"
#include "firstgen/Coverage.h"
#include "link/EmuInfo.h"
#include "sim/emu/FirstGenSim.h"

namespace {

constexpr uint32_t kTraceCtrl = 0x400100, kCvCtrl = 0x400130, kBlockBase0 = 0x400140;
// kRecording and kLostData belong to kTraceCtrl, the kCv bits to kCvCtrl. The values overlap,
// 0x2000 being lost data in one register and reset in the other, so a bit has meaning only with
// its register.
constexpr uint16_t kRecording = 0x0001, kLostData = 0x2000, kCvOn = 0x0001, kCvFull = 0x0100, kCvReset = 0x2000;
constexpr uint16_t kGetBlocks = 0x2870;

// Coverage selected on a Durra of board 1, block 0 at 0x400000 holding
// data, block 1 off.
class Coverage : public FpgaFixture {
protected:
    void SetUp() override
    {
        FpgaFixture::SetUp();
        emusim::FirstGenSim().Become(sim, 2);
        ASSERT_EQ(DO_GetDurraEINF(nullptr), 0u);
        firstgen::InitQmxIfMcuData_Cv();
        ExternalTrace(1);
        SetALORV(1);
        // Mask 3 sets blocks 0 and 1 together. Block 0's base is deliberately uneven, 0x00412345,
        // to be kept as 0x00400000; block 1 has a base but is disabled, so its base is to be kept
        // as 0.
        QMXORV_CVB_DATA blocks{{1, 0, 0, 0}, {0x00412345, 0x00800000, 0, 0}};
        ASSERT_EQ(firstgen::SetCVB(3, &blocks), 0u);
        // Memory blocks 0 and 1: word n of the block is 0xB0000000 | block << 16 | n.
        for (uint32_t block : {0u, 1u}) {
            std::vector<uint8_t>& data = sim.traceBlocks[block];
            for (uint32_t n = 0; n < 512; ++n) {
                // Words are stored most significant byte first, 512 of them filling 2 KiB. Word 0
                // of memory block 1, for example, is 0xB0010000, so a value read back tells which
                // block and word it came from.
                const uint32_t w = 0xB0000000 | block << 16 | n;
                data.insert(data.end(), {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)});
            }
        }
        sim.log.clear();
    }
    // What the FPGA reports at the next operation: coverage on and block 0
    // full, with the lost-data and reset-state bits given.
    void Report(bool lost, bool reset)
    {
        // Both registers are replaced whole, so the recording bit starts out clear and a test that
        // finds it set afterwards knows the read set it.
        fpga.SetReg(kTraceCtrl, lost ? kLostData : 0);
        fpga.SetReg(kCvCtrl, uint16_t(kCvOn | kCvFull | (reset ? kCvReset : 0)));
    }
};

TEST_F(Coverage, BlocksAreKeptRoundedAndOffBlocksLoseTheirAddress)
{
    QMXORV_CVB_DATA kept{};
    ASSERT_EQ(firstgen::GetCVB(&kept), 0u);
    EXPECT_EQ(kept.enable[0], 1u);
    EXPECT_EQ(kept.base[0], 0x00400000u);
    EXPECT_EQ(kept.base[1], 0u);
    EXPECT_EQ(fpga.Reg(kBlockBase0), 0x0040u) << "the base's upper 16 bits";

    // Mask 2 touches block 1 alone, so the zero entry for block 0 is ignored and its kept base
    // counts. 0x00400010 rounds to the same 0x00400000 and collides with it.
    QMXORV_CVB_DATA same{{0, 1, 0, 0}, {0, 0x00400010, 0, 0}};
    EXPECT_EQ(firstgen::SetCVB(2, &same), firstgen::kErrCoverageSameBlock) << "block 0 outside the mask holds it";
    // Bit 4 lies beyond the four blocks.
    EXPECT_EQ(firstgen::SetCVB(16, &same), 0x01000000u);
    // An empty mask sets nothing, so even a null record is accepted.
    EXPECT_EQ(firstgen::SetCVB(0, nullptr), 0u);
}

// A read across a memory-block boundary asks for both 2 KiB blocks at once;
// the flags collected until the next data clear pick the result.
TEST_F(Coverage, ReadsAcrossMemoryBlocksWithTheLostAndResetFlags)
{
    struct Case {
        const char* name;
        bool lost, reset;
        uint32_t result;
    };
    // The rows depend on their order: the third and fourth report no loss themselves and get their
    // results from the loss that the second row left behind.
    for (const Case& c : {Case{"clean", false, false, 0},
                          Case{"lost", true, false, firstgen::kErrCoverageLost},
                          Case{"lost, not reported again", false, false, firstgen::kErrCoverageLost},
                          Case{"lost and reset", false, true, firstgen::kErrCoverageLostReset}}) {
        SCOPED_TRACE(c.name);
        Report(c.lost, c.reset);
        sim.log.clear();
        uint32_t words[2] = {};
        // The first argument is the coverage block, not the memory block: words 0x1FF and 0x200 of
        // coverage block 0 are 511 and 512, on either side of the boundary between memory blocks 0
        // and 1.
        EXPECT_EQ(firstgen::GetCVD0(0, 0x1FF, 0x200, words), c.result);
        EXPECT_EQ(words[0], 0xB00001FFu) << "the last word of the first block";
        EXPECT_EQ(words[1], 0xB0010000u) << "the first word of the second";
        const auto reads = sim.Sent(kGetBlocks);
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(reads[0]->params[5], 0) << "first block";
        EXPECT_EQ(reads[0]->params[9], 1) << "last block";
        EXPECT_EQ(fpga.Reg(kTraceCtrl) & kRecording, kRecording) << "trace recording restarted";
        EXPECT_EQ(fpga.Reg(kCvCtrl) & kCvOn, kCvOn) << "coverage on as found";
    }
    ASSERT_EQ(firstgen::ClrCVD(), 0u);
    // The full flag must be reported again, since a read without it ends with the no-data code.
    Report(false, false);
    uint32_t word = 0;
    EXPECT_EQ(firstgen::GetCVD0(0, 5, 5, &word), 0u) << "the data clear cleared both flags";
    EXPECT_EQ(word, 0xB0000005u);
}

TEST_F(Coverage, RefusedReads)
{
    Report(false, false);
    uint32_t word = 0;
    // In turn: a block that SetUp left disabled, a block number above 3, a last word past the
    // block's end, and a first word after the last. Each is refused before a block read is sent.
    EXPECT_EQ(firstgen::GetCVD0(1, 0, 0, &word), firstgen::kErrCoverageBlockOff);
    EXPECT_EQ(firstgen::GetCVD0(4, 0, 0, &word), 0x01000000u);
    EXPECT_EQ(firstgen::GetCVD0(0, 0, 0x400000, &word), 0x01000000u);
    EXPECT_EQ(firstgen::GetCVD0(0, 2, 1, &word), 0x01000000u);
    EXPECT_TRUE(sim.Sent(kGetBlocks).empty());

    fpga.SetReg(kCvCtrl, kCvOn);
    EXPECT_EQ(firstgen::GetCVD0(0, 0, 0, &word), firstgen::kErrCoverageNoData) << "full flag clear";
    EXPECT_EQ(fpga.Reg(kCvCtrl) & kCvOn, kCvOn);

    ExternalTrace(2);
    QMXORV_CVM_DATA mode{};
    EXPECT_EQ(firstgen::SetCVM(&mode), firstgen::kErrCoverageUnselected) << "RAM monitor selected";
    EXPECT_EQ(firstgen::GetCVM(&mode), firstgen::kErrCoverageUnselected);
    EXPECT_EQ(firstgen::ClrCVD(), firstgen::kErrCoverageUnselected);
    EXPECT_EQ(firstgen::GetCVD0(0, 0, 0, &word), firstgen::kErrCoverageUnselected);
}

// A read restarts what it stopped in its path's order: coverage, then trace
// recording where it gives up (no data, a failed block read, whose code
// comes back); trace recording, then coverage once the data are read.
TEST_F(Coverage, EachReadPathRestartsInItsOwnOrder)
{
    struct Case {
        const char* name;
        uint16_t coverage;
        bool readFails;
        uint32_t result;
        bool coverageFirst;
    };
    for (const Case& c : {Case{"no data", kCvOn, false, firstgen::kErrCoverageNoData, true},
                          Case{"failed block read", kCvOn | kCvFull, true, 0x7F000003, true},
                          Case{"data read", kCvOn | kCvFull, false, 0, false}}) {
        SCOPED_TRACE(c.name);
        fpga.SetReg(kTraceCtrl, 0);
        fpga.SetReg(kCvCtrl, c.coverage);
        // A fault set by one row must not reach the next, which expects its read to succeed.
        sim.faults.erase(kGetBlocks);
        if (c.readFails) {
            sim.faults[kGetBlocks].status = 0x8000;
        }
        fpga.writes.clear();
        uint32_t word = 0;
        EXPECT_EQ(firstgen::GetCVD0(0, 0, 0, &word), c.result);
        // Finds the last write that set the bit, searching backwards because the restart is what
        // counts. The list's size stands for no such write, which the ASSERT_LT checks below rule
        // out before the two positions are compared.
        auto lastSetting = [this](uint32_t reg, uint16_t bit) {
            for (size_t i = fpga.writes.size(); i-- > 0;) {
                if (fpga.writes[i].first == reg && (fpga.writes[i].second & bit) != 0) {
                    return i;
                }
            }
            return fpga.writes.size();
        };
        const size_t coverageOn = lastSetting(kCvCtrl, kCvOn), recording = lastSetting(kTraceCtrl, kRecording);
        ASSERT_LT(coverageOn, fpga.writes.size());
        ASSERT_LT(recording, fpga.writes.size());
        EXPECT_EQ(coverageOn < recording, c.coverageFirst);
    }
}

TEST(CoverageTraceMode, ModeWordsBecomeTheFreeTraceRecord)
{
    struct Case {
        QMXORV_CVM_DATA mode;
        uint32_t result, w0, w1, w2;
    };
    // In the accepted rows the mode's word 0 goes into w1, its top digit unchanged and its low
    // digit shifted left by 12: 0xA0000004 turns 0x00010301 into 0xA0014301. Word 2 is added to w2
    // shifted left by 23, so 2 turns 0x1002C000 into 0x1102C000. A low digit of 2 in word 0 and a
    // 3 in word 2 are refused.
    for (const Case& c : {Case{{{0, 0, 0}}, 0, 0x04000000, 0x00010301, 0x1002C000},
                          Case{{{0x30000001, 0, 1}}, 0, 0x04000000, 0x30011301, 0x1082C000},
                          Case{{{0xA0000004, 1, 2}}, 0, 0x05000001, 0xA0014301, 0x1102C000},
                          Case{{{2, 0, 0}}, 0x01000000, 0, 0, 0},
                          Case{{{0, 0, 3}}, 0x01000000, 0, 0, 0}}) {
        SCOPED_TRACE(c.mode.word[0]);
        const firstgen::CoverageRm rm = firstgen::CoverageTraceMode(c.mode);
        ASSERT_EQ(rm.result, c.result);
        if (c.result == 0) {
            EXPECT_EQ(rm.rm[0], c.w0);
            EXPECT_EQ(rm.rm[1], c.w1);
            EXPECT_EQ(rm.rm[2], c.w2);
            EXPECT_EQ(rm.rm[3], 1u);
            EXPECT_EQ(rm.rm[7], 0xFFFFFFFFu);
        }
    }
}

}  // namespace

namespace {

constexpr uint32_t kClearArg = 0x40011C;

// After a system reset with coverage selected the kept mode, then all four
// kept blocks are set again and the data cleared, so the next read starts
// from the reset; the trace set-up of a trace session is not made.
TEST_F(Coverage, ASystemResetSetsModeAndBlocksAgainAndClearsTheData)
{
    QMXORV_CVM_DATA mode{{4, 1, 0}};
    ASSERT_EQ(firstgen::SetCVM(&mode), 0u);
    // Set beforehand so that the zero expected at the end can come only from the reset's data
    // clear.
    firstgen::SetCoverageLostFlag(1);
    sim.traceModes.clear();
    fpga.writes.clear();
    // Wiping the register makes the base found later proof of a new write, not a leftover from
    // SetUp.
    fpga.SetReg(kBlockBase0, 0);

    ASSERT_EQ(Run([] { return SysReSet(); }), 0u);
    EXPECT_EQ(sim.traceModes.size(), 1u) << "the coverage mode's trace mode, once";
    EXPECT_EQ(trc::ModeNumber(GetRmDataInfo()), 5u) << "word 1 bit 0 of the kept mode";
    // baseAt keeps the first write to block 0's base register and clearAt the last one to the
    // clear argument; the list's size means not found yet.
    size_t baseAt = fpga.writes.size(), clearAt = fpga.writes.size();
    for (size_t i = 0; i < fpga.writes.size(); ++i) {
        if (fpga.writes[i].first == kBlockBase0 && baseAt == fpga.writes.size()) {
            baseAt = i;
        }
        if (fpga.writes[i].first == kClearArg) {
            clearAt = i;
        }
    }
    ASSERT_LT(baseAt, fpga.writes.size());
    EXPECT_EQ(fpga.writes[baseAt].second, 0x0040u) << "the kept block 0";
    EXPECT_LT(baseAt, clearAt) << "blocks, then the data clear";
    EXPECT_EQ(firstgen::GetCoverageLostFlag(), 0) << "the clear drops the old reports";
}

}  // namespace
