/*
 * Drives the trace FPGA operations against simulated registers and checks the exact order of
 * register writes, the values left behind and the codes returned. Tests preset registers or the
 * number of reads a self-clearing bit stays set, run one operation through Run, then compare
 * fpga.writes, the register contents or sim.log. Bounded waits run on the fixture's step clock.
 * The kept mode words and the external-trace field are set beforehand where an operation depends
 * on them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "emulib/debug/ocd/FpgaFixture.h"
#include "link/FpgaReg.h"
#include "debug/CvFpga.h"
#include "debug/TrcFpgaReg.h"

namespace {

using Writes = std::vector<std::pair<uint32_t, uint16_t>>;

class TraceFpga : public FpgaFixture {};

TEST_F(TraceFpga, RegisterClearZeroesTheBufferAndAwaitsTheMemoryClear)
{
    fpga.SetReg(0x401010, 0xABCD);
    ASSERT_EQ(Run([] { return ClrTrcFpgaReg(); }), 0u);
    EXPECT_EQ(fpga.Reg(0x401010), 0u);
    EXPECT_EQ(fpga.Reg(0x401FFE), 0u);
    // The list is exact and in order. Zeroing the buffer does not show in it, which is why the
    // buffer is checked through Reg above.
    EXPECT_EQ(fpga.writes, (Writes{{0x400100, 0},
                                   {0x400102, 2},
                                   {0x400108, 0},
                                   {0x40010C, 0},
                                   {0x40010E, 0},
                                   {0x40011E, 2},
                                   {0x40011C, 0},
                                   {0x400100, 0x10},
                                   {0x400120, 0x2000}}));
    EXPECT_EQ(fpga.Reg(0x400100) & 0x10, 0) << "the block-count reset came after the clear finished";
}

TEST_F(TraceFpga, MemoryClearStopsRecordingAndRestoresTheSizeCode)
{
    fpga.SetReg(0x40011E, 0x0300);
    fpga.SetReg(0x400100, 0x0405);
    ASSERT_EQ(Run([] { return ClrTrcFpgaMem(0x0700); }), 0u);
    // Bit 0 of the control goes off first (0x0405 to 0x0404), and only then is the clear requested
    // with bit 0x10 (0x0414). The size code passed in is replaced by the old 0x0300 at the end,
    // while bit 0 stays off: the caller has to start recording again.
    EXPECT_EQ(fpga.writes, (Writes{{0x40011E, 0x0700},
                                   {0x40011C, 0},
                                   {0x400100, 0x0404},
                                   {0x400100, 0x0414},
                                   {0x40010C, 0},
                                   {0x400120, 0x2000},
                                   {0x40011E, 0x0300},
                                   {0x400100, 0x0404}}));
}

// Every wait on a self-clearing bit is bounded: a bit that never clears
// ends the operation with the transport code, about a second later.
TEST_F(TraceFpga, ABitThatNeverClearsEndsTheWait)
{
    // Each case names the simulator counter its wait depends on. That counter alone is set to
    // never finish and is put back to 2 afterwards, so one case cannot stall the next.
    struct Case {
        const char* name;
        std::function<uint32_t()> op;
        int* reads;
    };
    uint16_t a = 0, b = 0;
    const std::vector<Case> cases{
        {"register clear", [] { return ClrTrcFpgaReg(); }, &fpga.clearReads},
        {"memory clear", [] { return ClrTrcFpgaMem(2); }, &fpga.clearReads},
        {"coverage data clear", [] { return ClrCvData(); }, &fpga.clearReads},
        {"full clear", [] { return ClrCvFpgaReg(); }, &fpga.clearReads},
        {"buffer transfer", [&] { return SetTrcFpgaBuf2Mem(&a, &b); }, &fpga.transferReads},
        {"block count", [] { return GetTrcFpgaAllBlockCycle(); }, &fpga.countReads},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *c.reads = emusim::FpgaSim::kNever;
        const uint64_t start = clock.now;
        EXPECT_EQ(Run(c.op), 0x7F000000u);
        // These are milliseconds of the step clock, which moves only in SleepMs. A wait that
        // polled without sleeping would never reach its limit here.
        EXPECT_GE(clock.now - start, 1000u);
        EXPECT_LE(clock.now - start, 1200u);
        *c.reads = 2;
    }
}

TEST_F(TraceFpga, StopCheckWaitsForTheBufferAddressToSettle)
{
    struct Case {
        std::vector<uint16_t> addresses;
        uint32_t result;
        size_t reads;
    };
    // The address counts as settled when it reads 0 or when two reads in a row agree. The values 1
    // to 101 never repeat, so the check gives up after 101 reads; settlesLast repeats 100 on the
    // very last read and still succeeds.
    std::vector<uint16_t> moving(101);
    for (size_t i = 0; i < moving.size(); ++i) {
        moving[i] = uint16_t(i + 1);
    }
    std::vector<uint16_t> settlesLast(moving.begin(), moving.begin() + 100);
    settlesLast.push_back(100);
    for (const Case& c : {Case{{0}, 0, 1}, Case{{5, 7, 7}, 0, 3}, Case{moving, 0x0103070D, 101},
                          Case{settlesLast, 0, 101}}) {
        SCOPED_TRACE(c.addresses.size());
        fpga.bufferAddresses.assign(c.addresses.begin(), c.addresses.end());
        sim.log.clear();
        EXPECT_EQ(Run([] { return CheckTrcFpgaStop(); }), c.result);
        EXPECT_EQ(sim.log.size(), c.reads);
    }
}

TEST_F(TraceFpga, BlockCycleCountJoinsBothRegisters)
{
    fpga.allCycles = 0x07ABCDEF;
    sim.log.clear();
    // The count comes back as the return value, in the same place as a failure code, so callers
    // have no separate status to test.
    EXPECT_EQ(Run([] { return GetTrcFpgaAllBlockCycle(); }), 0x07ABCDEFu);
    EXPECT_EQ(fpga.WritesTo(0x400120), (std::vector<uint16_t>{0x2000, 0x1000}));
}

TEST_F(TraceFpga, EnableSetsAndClearsTheControlBits)
{
    struct Case {
        int32_t on;
        uint32_t external;
        uint16_t before, after;
    };
    // Switching on sets 0x3401 and keeps the other bits: 0x0002 becomes 0x3403. Switching off
    // clears the same bits, 0xFFFF to 0xCBFE, but with external trace only bit 0 goes, leaving
    // 0xFFFE.
    for (const Case& c : {Case{1, 0, 0x0002, 0x3403}, Case{0, 0, 0xFFFF, 0xCBFE}, Case{0, 1, 0xFFFF, 0xFFFE},
                          Case{1, 1, 0x0000, 0x3401}}) {
        SCOPED_TRACE(c.on * 10 + c.external);
        ExternalTrace(c.external);
        fpga.SetReg(0x400100, c.before);
        ASSERT_EQ(Run([&] { return SetTrcFpgaEnable(c.on); }), 0u);
        EXPECT_EQ(fpga.Reg(0x400100), c.after);
    }
}

TEST_F(TraceFpga, ControlBitOperations)
{
    struct Case {
        const char* name;
        uint32_t (*op)();
        uint16_t before, after;
    };
    fpga.clearReads = emusim::FpgaSim::kNever;
    // Starting from 0xFFFF shows the bits an operation clears: 0xCB7F means 0x3480 went off.
    // Starting from 0x0001 shows the bits it sets and that bit 0 survives. The reset vector case
    // starts with 0x0200 clear, so 0xCA7F proves that this bit is set while 0x3580 is cleared.
    for (const Case& c : {Case{"lost mark", SetFpgaTrctl0_B_lost, 0xFFFF, 0xCA7F},
                          Case{"trace reset", SetFpgaTrctl0_Tr_rst, 0x0001, 0x0041},
                          Case{"flags cleared by ones", ClrFpgaTrctl0_RstfLost_dTrerr, 0x0001, 0x3101},
                          Case{"reset flag", ClrFpgaTrctl0_Rstf, 0xFFFF, 0xCB7F},
                          Case{"reset vector", SetFpgaTrctl0_Rstvc, 0xFDFF, 0xCA7F},
                          Case{"status", ClrTrcFpgaStatus, 0xFFFF, 0xFFFE}}) {
        SCOPED_TRACE(c.name);
        fpga.SetReg(0x400100, c.before);
        ASSERT_EQ(Run(c.op), 0u);
        EXPECT_EQ(fpga.Reg(0x400100), c.after);
    }
}

TEST_F(TraceFpga, StatusAndLostReports)
{
    fpga.SetReg(0x400100, 0x048B);
    int32_t running = 0, state = 0, flag10 = 0, flag7 = 0;
    ASSERT_EQ(Run([&] { return GetTrcFpgaStatInfo(&running, &state, &flag10, &flag7); }), 0u);
    // In 0x048B bits 0, 1, 3, 7 and 10 are set. Bit 0 gives running, bits 1 and 3 read from bit 1
    // upwards give state 5, and bits 10 and 7 give the two flags.
    EXPECT_EQ((std::vector<int32_t>{running, state, flag10, flag7}), (std::vector<int32_t>{1, 5, 1, 1}));

    struct Case {
        uint16_t trace, coverage;
        int32_t lost;
    };
    // Either 0x2000 or 0x1000 in the trace control, or 0x4000 in the coverage register, reports a
    // loss. The first case sets every coverage bit except 0x4000 to show that the others do not
    // count.
    for (const Case& c : {Case{0x0FFF, 0xBFFF, 0}, Case{0x2000, 0, 1}, Case{0x1000, 0, 1}, Case{0, 0x4000, 1}}) {
        fpga.SetReg(0x400100, c.trace);
        fpga.SetReg(0x400130, c.coverage);
        int32_t lost = -1;
        ASSERT_EQ(Run([&] { return GetFpgaLost_dOrTrerrOrTmp(&lost); }), 0u);
        EXPECT_EQ(lost, c.lost) << std::hex << c.trace << " " << c.coverage;
    }
}

TEST(TraceFpgaFormat, CodeFromTheDataWidthAndMovedOptionBits)
{
    struct Case {
        uint32_t w1, w2;
        uint16_t value;
    };
    // Bits 12 to 15 of w1 choose the code: 0 gives 0x0200, 1 gives 0x1300, and the larger values
    // tried give 0x0300. Each option bit moves to a place of its own, such as bit 10 of w2 to
    // 0x0080. The last case turns on the bits that must have no effect, and the result stays at
    // 0x0200.
    for (const Case& c : {Case{0x0000, 0, 0x0200}, Case{0x1000, 0, 0x1300}, Case{0x2000, 0, 0x0300},
                          Case{0xF000, 0, 0x0300}, Case{0x0200, 0, 0x0201}, Case{0, 1u << 10, 0x0280},
                          Case{0, 1u << 15, 0x0240}, Case{0, 1u << 22, 0x0220}, Case{0, 1u << 21, 0x0210},
                          Case{0, 1u << 19, 0x0208}, Case{0xFFFF0DFF, 0xFF87FBFF & ~(1u << 15), 0x0200}}) {
        EXPECT_EQ(trc::fpga::FormatRegister(c.w1, c.w2), c.value) << std::hex << c.w1 << " " << c.w2;
    }
}

// The format set-up goes out as one emulator-memory write of word units and
// uses up a deferred hot-plug set-up.
TEST_F(TraceFpga, FormatSetUpIsOneWriteFromTheKeptMode)
{
    SetRmModeData(0x30);
    SetRmInitialData(0x50001000);
    SetNeedTrcDurraFpgaHotplug(1);
    sim.log.clear();
    ASSERT_EQ(Run([] { return SetTrcDurraFpgaData(); }), 0u);
    ASSERT_EQ(sim.log.size(), 1u);
    EXPECT_EQ(sim.log[0].word, 0x28D1);
    EXPECT_EQ(fpga.writes,
              (Writes{{0x400100, 0}, {0x400102, 0x1300}, {0x40011A, 0x5000}, {0x40011E, 0x0200}, {0x400100, 0x0700}}));
    EXPECT_EQ(GetNeedTrcDurraFpgaHotplug(), 0);
}

TEST_F(TraceFpga, ExternalTraceCarriesTheLostMarkIntoTheStart)
{
    ExternalTrace(1);
    // Bit 15 of the old control becomes 0x0080 in the start value. The operation writes 0 to the
    // same register first, so the old value has to be read before that write or the mark is lost.
    for (auto [ctrl, start] : {std::pair{0x8000, 0x0180}, std::pair{0x7FFF, 0x0100}}) {
        fpga.SetReg(0x400100, uint16_t(ctrl));
        fpga.writes.clear();
        ASSERT_EQ(Run([] { return SetTrcDurraFpgaData(); }), 0u);
        EXPECT_EQ(fpga.WritesTo(0x400100), (std::vector<uint16_t>{0, uint16_t(start)})) << std::hex << ctrl;
    }
}

TEST_F(TraceFpga, BufferHalfIntoEvenSlots)
{
    for (uint32_t i = 0; i < 4; ++i) {
        fpga.SetReg(0x401000 + 2 * i, uint16_t(0x1110 + i));
        fpga.SetReg(0x401800 + 2 * i, uint16_t(0x2220 + i));
    }
    struct Case {
        uint16_t n;
        uint32_t w1;
        std::vector<uint16_t> slots;
    };
    const uint16_t none = 0xEEEE;
    // Bit 0x200 of n picks the half at 0x401800, and the rest gives the length: 2 fills four
    // slots, 1 fills two. With w1 at 0x1000 each unit spreads over two slots: 0x1110 becomes
    // 0x1000 and 0x1001. The 0xEEEE entries show that the slots between, before and after are left
    // alone.
    for (const Case& c :
         {Case{2, 0, {none, 0x1110, none, 0x1111, none, 0x1112, none, 0x1113, none}},
          Case{0x201, 0, {none, 0x2220, none, 0x2221, none, none, none, none, none}},
          Case{1, 0x1000, {none, 0x1000, none, 0x1001, none, 0x1001, none, 0x1001, none}}}) {
        SCOPED_TRACE(c.n);
        SetRmInitialData(c.w1);
        std::vector<uint16_t> out(9, none);
        ASSERT_EQ(Run([&] { return GetTrcFpgaBuffData(c.n, out.data(), 1); }), 0u);
        EXPECT_EQ(out, c.slots);
    }
}

TEST_F(TraceFpga, BufferToMemoryTriggersAwaitsAndClears)
{
    fpga.SetReg(0x40010C, 0x0123);
    fpga.SetReg(0x401FFC, 0x5555);
    fpga.SetReg(0x401FFE, 0x6666);
    uint16_t memory = 0, position = 77;
    ASSERT_EQ(Run([&] { return SetTrcFpgaBuf2Mem(&memory, &position); }), 0u);
    EXPECT_EQ(memory, 0x0123);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(fpga.WritesTo(0x4017FE), (std::vector<uint16_t>{0}));
    // Clearing 2047 units from 0x401000 ends at 0x401FFC, so the unit at 0x401FFE keeps its value.
    EXPECT_EQ(fpga.Reg(0x401FFC), 0) << "2047 units cleared";
    EXPECT_EQ(fpga.Reg(0x401FFE), 0x6666);
}

TEST_F(TraceFpga, ARegisterFailureEndsTheOperation)
{
    sim.faults[0x28D2].status = 0x7F01;
    const uint32_t r = Run([] { return ClrTrcFpgaReg(); });
    EXPECT_NE(r, 0u);
    // One logged command means the first failure stopped the sequence before any later register
    // was touched.
    EXPECT_EQ(sim.log.size(), 1u);
    sim.faults.clear();
    sim.faults[0x28D0].status = 0x7F01;
    uint16_t unused = 0;
    // A plain register read under the same fault supplies the expected code, so the test need not
    // spell out how a status is turned into a result.
    const uint32_t readFailure = Run([&] { return ReadFpgaReg(0x400122, &unused); });
    ASSERT_NE(readFailure, 0u);
    EXPECT_EQ(Run([] { return GetTrcFpgaAllBlockCycle(); }), readFailure) << "the failure in place of the count";
}

// Only the session start forgets a deferred hot-plug set-up: the trace
// initialisers that the clear runs again leave it for the next run start.
TEST_F(TraceFpga, SessionStartAllowsTheFullSetUp)
{
    SetNeedTrcDurraFpgaHotplug(1);
    // SetUp runs these same two initialisers, so they do not clear a pending set-up there either.
    InitQmxIfOrvData_Tra();
    InitQmxCmdOrvData_Tra();
    EXPECT_EQ(GetNeedTrcDurraFpgaHotplug(), 1);
    InitHwOrvFpgaData_Tra();
    SetTrcDurraFpgaAllRegFlg(0);
    EXPECT_EQ(GetTrcDurraFpgaAllRegFlg(), 1) << "this version keeps the flag";
    EXPECT_EQ(GetNeedTrcDurraFpgaHotplug(), 0);
}

}  // namespace
