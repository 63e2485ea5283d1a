/*
 * Checks how trace is set up, stopped and copied out, first as plain arithmetic and then through a
 * simulated emulator. The opening tests feed tables of modes, option words and buffer pointers to
 * free functions and compare the results and error codes. The fixture tests then drive the
 * library's exports and look at what reached the simulated trace unit, the trace FPGA and the
 * command log. Those logs keep growing across calls, so a test clears them just before the call it
 * measures. Order matters in the sessions: a mode is set first, then trace is restarted or the
 * target run, then the effect is read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "control/McuProt.h"
#include "emulib/firstgen/DurraTraceFixture.h"
#include "firstgen/TraceControl.h"

namespace {

using firstgen::trace::BufferCopyPlan;
using firstgen::trace::BufferState;
using firstgen::trace::TraceModeBits;

// Expected in two places: from the mode functions for a mode they cannot serve with the given
// arguments, and from SetTRSTP once mode 6 keeps trace on chip.
constexpr uint32_t kErrOnChip = 0x0103070E;

// The same mode can give different bits for the two values of the flag: mode 3 gives 0x11 with
// FPGA mode 1 when external is true, and 0x1D with FPGA mode 3 when it is false. Modes 10 and 0xFF
// are out of range and give 0x7F000000 rather than the on-chip error.
TEST(TraceModeBits, EachModeGivesItsBitsAndFpgaModePerEmulator)
{
    struct Case {
        uint32_t mode;
        bool external;
        uint32_t result, bits;
        uint8_t fpga;
    };
    const Case cases[] = {
        {0, true, 0, 0x10, 0},  {0, false, 0, 0x18, 2}, {1, true, 0, 0x11, 0},  {1, false, kErrOnChip, 0, 0},
        {2, true, 0, 0x10, 1},  {2, false, kErrOnChip, 0, 0}, {3, true, 0, 0x11, 1}, {3, false, 0, 0x1D, 3},
        {4, true, 0, 0x02, 0},  {4, false, 0, 0x0A, 2}, {5, true, 0, 0x03, 0},  {5, false, kErrOnChip, 0, 0},
        {6, true, 0, 0x18, 2},  {7, false, 0, 0x1D, 3}, {8, true, 0, 0x0A, 2},  {9, false, 0, 0x13, 0},
        {10, true, 0x7F000000, 0, 0}, {0xFF, false, 0x7F000000, 0, 0},
    };
    for (const Case& c : cases) {
        const auto s = TraceModeBits(c.mode, c.external);
        EXPECT_EQ(s.result, c.result) << "mode " << c.mode << " external " << c.external;
        // A refused mode is judged by its result alone, so the zeros in those rows are fillers and
        // not expected bits.
        if (c.result == 0) {
            EXPECT_EQ(s.bits, c.bits) << "mode " << c.mode << " external " << c.external;
            EXPECT_EQ(s.fpgaMode, c.fpga) << "mode " << c.mode << " external " << c.external;
        }
    }
}

// The option argument matters for modes 3 and 7: with 0 or 4 they give 0x1C, while 5 and 6, which
// have one of the two lowest bits set, are refused. Mode 8 accepts the same value 6. Here a number
// out of range gives 0x01000000, not the 0x7F000000 of TraceModeBits.
TEST(Cls2ModeBits, ModesOfTheSmallBuffer)
{
    struct Case {
        uint32_t mode, caps, result, bits;
        uint8_t byte;
    };
    const Case cases[] = {
        {0, 0, 0, 0x18, 2},          {6, 0, 0, 0x18, 2},          {3, 0, 0, 0x1C, 3},
        {7, 4, 0, 0x1C, 3},          {3, 6, kErrOnChip, 0, 0},    {7, 5, kErrOnChip, 0, 0},
        {4, 0, 0, 0x0A, 2},          {8, 6, 0, 0x0A, 2},          {1, 0, kErrOnChip, 0, 0},
        {9, 0, kErrOnChip, 0, 0},    {10, 0, 0x01000000, 0, 0},
    };
    for (const Case& c : cases) {
        const auto s = firstgen::trace::Cls2ModeBits(c.mode, c.caps);
        EXPECT_EQ(s.result, c.result) << "mode " << c.mode << " caps " << c.caps;
        // Compared for refused modes too, so on an error this function has to return zero bits and
        // a zero FPGA mode.
        EXPECT_EQ(s.bits, c.bits) << "mode " << c.mode;
        EXPECT_EQ(s.fpgaMode, c.byte) << "mode " << c.mode;
    }
}

// Single bits of word 2 pass where their combinations fail. Bits 17 and 18 together are refused;
// bits 17 and 28 pass, but adding bit 26 to them is refused. With noPerf set, bit 26 alone is
// refused in mode 4, and bit 27 beside it makes the word acceptable again.
TEST(Cls2ModeCheck, RefusedOptionCombinationsAndModes)
{
    struct Case {
        uint32_t mode, w2;
        bool noPerf;
        uint32_t result;
    };
    const Case cases[] = {
        {0, 0, false, 0},
        {0, 0x00060000, false, 0x01000000},
        {0, 0x14020000, false, 0x01000000},
        {0, 0x10020000, false, 0},
        {4, 0x04000000, true, 0x01000000},
        {4, 0x04000000, false, 0},
        {4, 0x0C000000, true, 0},
        {2, 0, false, 0x01000000},
        {10, 0, false, 0x01000000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(firstgen::trace::Cls2ModeCheck(c.mode, c.w2, c.noPerf), c.result)
            << "mode " << c.mode << " word 2 " << std::hex << c.w2;
    }
}

// Ten option bits go in and ten bits come out: five in register 0, none in register 1, one in
// register 2 and four in register 3. A lost bit therefore changes one of the compared values.
TEST(Cls2Registers, OptionBitsLandInTheirRegisterBits)
{
    trc::Rm rm = trc::DefaultRm();
    rm[0] = 0x0000000E;                         // bits 1, 2, 3
    rm[1] = 0x00010002;                         // bits 1, 16
    rm[2] = 0x1C060000;                         // bits 17, 18, 26-28
    const auto regs = firstgen::trace::Cls2Registers(rm);
    EXPECT_EQ(regs[0], 0x80001818u);
    EXPECT_EQ(regs[1], 0u);
    EXPECT_EQ(regs[2], 0x00100000u);
    EXPECT_EQ(regs[3], 0x0000110Cu);
    // The default record has to map to four zero registers, so that a set bit stands for an option
    // somebody chose.
    EXPECT_EQ(firstgen::trace::Cls2Registers(trc::DefaultRm()), (std::array<uint32_t, 4>{0, 0, 0, 0}));
}

// Runs of the class-2 and class-3 buffer copies, oldest first.
TEST(BufferCopyPlan, RunsFollowPointerSwitchAndFreeMode)
{
    // Positions and counts are in 32-bit words from the buffer start at 0x85000, not in bytes. A
    // plan has two runs, and a copy that does not cross the end of the buffer leaves the second
    // one with count 0.
    struct Case {
        const char* what;
        BufferState state;
        uint32_t from1, count1, from2, count2;
    };
    // In the first row 0x85104 is word 65, and the 64 words before it start at word 1. In the row
    // at 0x85010 the pointer is word 4: the copy starts at 4 + 64 = 68, takes the 60 words up to
    // 128, then 4 more from word 0. The wrapped 4 KB row does the same with 1024 words: 768 from
    // word 256, then 256 from word 0.
    const Case cases[] = {
        {"free, on, one word above the middle", {true, false, true, 0x85104, 64, 128}, 1, 64, 0, 0},
        {"free, on, exactly the middle", {true, false, true, 0x85100, 64, 128}, 0, 64, 0, 0},
        {"free, off, past the first half", {true, true, true, 0x85180, 64, 128}, 32, 64, 0, 0},
        {"free, off, in the first half", {true, true, true, 0x85010, 64, 128}, 68, 60, 0, 4},
        {"fill, off", {true, true, false, 0x85010, 64, 128}, 0, 64, 0, 0},
        {"fill, on, past the first half", {true, false, false, 0x851F0, 64, 128}, 0, 64, 0, 0},
        {"fill, on, in the first half", {true, false, false, 0x85020, 64, 128}, 0, 8, 0, 0},
        // The word right after the buffer: every copy stays inside it.
        {"free, off, just past the buffer", {true, true, true, 0x85200, 64, 128}, 64, 64, 0, 0},
        {"free, on, just past the buffer", {true, false, true, 0x85200, 64, 128}, 64, 64, 0, 0},
        {"fill, off, just past the buffer", {true, true, false, 0x85200, 64, 128}, 0, 64, 0, 0},
        {"fill, on, just past the buffer", {true, false, false, 0x85200, 64, 128}, 0, 64, 0, 0},
        // The fill rows copy from index 0 wherever the pointer stands.
        {"fill, off, at the end of the 4 KB", {true, true, false, 0x85FFC, 64, 128}, 0, 64, 0, 0},
        {"fill, on, at the end of the 4 KB", {true, false, false, 0x85FFC, 64, 128}, 0, 64, 0, 0},
        {"4 KB, wrapped", {false, true, false, 0x85400, 128, 1024}, 256, 768, 0, 256},
        {"4 KB, wrapped at index 0", {false, true, true, 0x85000, 128, 1024}, 0, 1024, 0, 0},
        {"4 KB, not wrapped", {false, false, false, 0x85400, 128, 1024}, 0, 256, 0, 0},
    };
    for (const Case& c : cases) {
        const auto plan = BufferCopyPlan(c.state);
        ASSERT_EQ(plan.result, 0u) << c.what;
        EXPECT_EQ(plan.runs[0].from, c.from1) << c.what;
        EXPECT_EQ(plan.runs[0].count, c.count1) << c.what;
        EXPECT_EQ(plan.runs[1].count, c.count2) << c.what;
        // Where the second run is empty its start has no meaning, so the plan may leave anything
        // there.
        if (c.count2 != 0) {
            EXPECT_EQ(plan.runs[1].from, c.from2) << c.what;
        }
    }
}

// The limit is the number of words really read, not the size of the address window. With 128
// words, 0x85200 is word 128 and its copy of words 64 to 127 just fits, as the table above
// expects. 0x85208 is word 130, so the 64 words before it would end two words past the data and
// the plan is refused.
TEST(BufferCopyPlan, APointerBeyondTheWordsReadIsRefused)
{
    // 200 words read, the pointer at word 300: no negative count.
    EXPECT_EQ(BufferCopyPlan({false, true, false, 0x85000 + 4 * 300, 128, 200}).result, 0x01030711u);
    // The free-mode copies of the 128-word buffer that would run past it.
    for (const bool off : {false, true}) {
        SCOPED_TRACE(off ? "off" : "on");
        EXPECT_EQ(BufferCopyPlan({true, off, true, 0x85FFC, 64, 128}).result, 0x01030711u);
        EXPECT_EQ(BufferCopyPlan({true, off, true, 0x85208, 64, 128}).result, 0x01030711u);
    }
    EXPECT_EQ(BufferCopyPlan({true, true, true, 0x850FC, 64, 128}).result, 0x01030711u) << "from word 1023";
}

// The dummy word is 0x71 with bit 2 taken from the last entry, hence 0x75 when that bit is set.
// Entries are 16 bytes apart, so the last one before 0x85230 is at 0x85220. At the buffer start
// the step back wraps to 0x85FF0, the final entry of the 4 KB.
TEST(DummyEntry, CopiesBitTwoOfTheLastEntryWrittenBeforeIt)
{
    EXPECT_EQ(firstgen::trace::DummyEntryWord(0xFFFFFFFF), 0x75u);
    EXPECT_EQ(firstgen::trace::DummyEntryWord(0xFFFFFFFB), 0x71u);
    EXPECT_EQ(firstgen::trace::LastEntryAddress(0x85000), 0x85FF0u);
    EXPECT_EQ(firstgen::trace::LastEntryAddress(0x85230), 0x85220u);
}

// Without a break trace, modes 2, 3 and 7 become 0, 1 and 6 when the Durra's memory is there, and
// all three become 6 when it is not. Other modes, and runs with a break trace, keep the mode they
// were given.
TEST(RunMode, ARunWithoutBreakTraceRecordsInItsCounterpart)
{
    struct Case {
        uint32_t mode, breakTrace;
        bool durraMemory;
        uint32_t expected;
    };
    for (const Case& c : {Case{2, 0, true, 0}, Case{3, 0, true, 1}, Case{7, 0, true, 6}, Case{5, 0, true, 5},
                          Case{2, 0, false, 6}, Case{3, 0, false, 6}, Case{7, 0, false, 6}, Case{0, 0, false, 0},
                          Case{2, 1, true, 2}, Case{7, 1, false, 7}}) {
        EXPECT_EQ(trc::RunMode(c.mode, c.breakTrace, c.durraMemory), c.expected)
            << c.mode << " break " << c.breakTrace << " durra " << c.durraMemory;
    }
}

// Three separate rules are tabled. Modes 1, 2 and 5 need the trace memory and give 0x0103070A
// without it. With field11 set, word 3 may be 2 or 5 but not 3, 4 or 7. With the memory present, a
// word 3 of 2 is refused for modes 3 and 9 but accepted for mode 0.
TEST(ChkORVRMArgFirstGen, TraceMemoryModesAndWordThreeBits)
{
    struct Case {
        uint32_t mode, w3;
        bool field11, durraMemory;
        uint32_t expected;
    };
    for (const Case& c : {Case{1, 1, false, false, 0x0103070A}, Case{2, 1, false, false, 0x0103070A},
                          Case{5, 1, false, false, 0x0103070A}, Case{3, 1, false, false, 0},
                          Case{5, 1, false, true, 0}, Case{0, 3, true, false, 0x01000000},
                          Case{0, 4, true, false, 0x01000000}, Case{0, 7, true, false, 0x01000000},
                          Case{0, 5, true, false, 0}, Case{0, 2, true, false, 0}, Case{0, 7, false, false, 0},
                          Case{3, 2, false, true, 0x0103070E}, Case{9, 2, false, true, 0x0103070E},
                          Case{0, 2, false, true, 0}, Case{3, 2, false, false, 0}}) {
        // The mode sits in the top byte of word 0. Words 4 and 5 hold a valid range here, so that
        // a failure can only come from the mode or from word 3.
        trc::Rm rm{c.mode << 24, 0, 0, c.w3, 0xFE000000, 0xFFFFFFFF, 0, 0xFFFFFFFF, 2};
        EXPECT_EQ(trc::ChkORVRMArgFirstGen(rm, 0xFFFFFFFF, c.field11, c.durraMemory), c.expected)
            << "mode " << c.mode << " word 3 " << c.w3;
    }
    // The range checks come first.
    trc::Rm bad{1u << 24, 0, 0, 1, 0xFFFFFFFF, 0, 0, 0xFFFFFFFF, 2};
    // This record breaks two rules: its range starts at 0xFFFFFFFF and ends at 0, and it asks for
    // mode 1 without trace memory. The second alone would give 0x0103070A, so the answer
    // 0x0103070B shows which check ran first.
    EXPECT_EQ(trc::ChkORVRMArgFirstGen(bad, 0xFFFFFFFF, false, false), 0x0103070Bu);
}

// Three conditions have to hold together: the first field is 1, the old mode is 6, 7 or 8, and the
// second argument is true. Dropping one of them gives false.
// AModeThatMovesTraceIntoTheMemoryResetsTheDebugModule shows the effect on the emulator.
TEST(MovesIntoTraceMemory, OnlyFromAKeptOnChipMode)
{
    using firstgen::trace::MovesIntoTraceMemory;
    for (uint32_t old : {6u, 7u, 8u}) {
        EXPECT_TRUE(MovesIntoTraceMemory({1, old}, true)) << old;
        EXPECT_FALSE(MovesIntoTraceMemory({1, old}, false)) << old;
        EXPECT_FALSE(MovesIntoTraceMemory({0, old}, true)) << old;
    }
    for (uint32_t old : {0u, 3u, 9u}) {
        EXPECT_FALSE(MovesIntoTraceMemory({1, old}, true)) << old;
    }
}

// A connected Durra of board 1 whose trace goes into its trace memory, the
// target stopped, through the built first-version library.
class DurraTraceControl : public DurraTraceSession {
protected:
    // The trace mode with the dummy branch packet armed (word 1 bits 8 and
    // 16) and the trace information word `info`.
    uint32_t SetMode(uint32_t mode, uint32_t info)
    {
        // Words 4 and 5 leave the data range fully open. The last word is size code 2, which the
        // restart test later looks for in the FPGA's size register.
        QMXORV_RM_DATA rm{{mode << 24, 0x00010100, info, 1, 0xFE000000, 0xFFFFFFFF, 0, 0xFFFFFFFF, 2}};
        return x.SetRM(&rm);
    }
    // A count taken before and after a call shows whether the call wrote to the trace unit at all.
    size_t UnitWrites() const { return trace.unit.writes.size(); }
};

TEST_F(DurraTraceControl, AStopWithTheDummyPacketSendsACopyOfTheLastEntrysBitTwo)
{
    ASSERT_EQ(SetMode(0, 0), 0u);
    // With the input pointer at the buffer start, the last entry is the one at 0x85FF0. It is
    // given bit 2 only, so the packet has to go out as 0x75 and not 0x71.
    trace.unit.regs[emusim::DurraTraceSim::kInPtr] = emusim::DurraTraceSim::kBuffer;
    trace.SetWord(0x85FF0, 0x00000004);
    // Drops the writes of the mode setting, so the last control word seen below belongs to the
    // stop.
    trace.fpga.writes.clear();
    ASSERT_EQ(x.SetTRSTP(1), 0u);
    ASSERT_EQ(trace.sent.size(), 1u);
    EXPECT_EQ(trace.sent[0], (std::array<uint32_t, 3>{0x75, 0, 0}));
    EXPECT_EQ(trace.Word(0x85000), 0u) << "the dummy entry is removed after it was sent";
    EXPECT_EQ(trace.unit.Reg(emusim::DurraTraceSim::kStop), 1u) << "trace ends stopped";
    const std::vector<uint16_t> ctrl = trace.fpga.WritesTo(0x400100);
    // Guards the back() after it, which is undefined on an empty vector.
    ASSERT_FALSE(ctrl.empty());
    EXPECT_EQ(ctrl.back() & 1, 0) << "FPGA recording disabled";
}

TEST_F(DurraTraceControl, TimeStampsOrADisarmedModeWriteNoDummyPacket)
{
    // Bit 22 of the information word asks for time stamps. The dummy packet is still armed in word
    // 1, so the stamps alone have to suppress it.
    ASSERT_EQ(SetMode(0, 0x00400000), 0u);
    ASSERT_EQ(x.SetTRSTP(3), 0u);
    EXPECT_TRUE(trace.sent.empty()) << "time stamps traced";
    EXPECT_EQ(trace.unit.Reg(emusim::DurraTraceSim::kStop), 3u);

    // The record is spelled out because SetMode arms both bits. Here word 1 has bit 8 but not bit
    // 16, which shows that one of them is not enough.
    QMXORV_RM_DATA rm{{0, 0x00000100, 0, 1, 0xFE000000, 0xFFFFFFFF, 0, 0xFFFFFFFF, 2}};
    ASSERT_EQ(x.SetRM(&rm), 0u);
    ASSERT_EQ(x.SetTRSTP(1), 0u);
    EXPECT_TRUE(trace.sent.empty()) << "word 1 bit 16 clear";
}

TEST_F(DurraTraceControl, ADummyPacketThatIsNeverSentTimesOut)
{
    ASSERT_EQ(SetMode(0, 0), 0u);
    // Keeps the dummy entry from leaving the buffer, so the wait for it has to run out. The stop
    // then answers with the same code as a trace that never stops.
    trace.holdsEntries = true;
    EXPECT_EQ(x.SetTRSTP(1), 0x0103070Du);
}

TEST_F(DurraTraceControl, BadStopValuesTouchNothingAndOnChipTraceHasNoStop)
{
    ASSERT_EQ(SetMode(0, 0), 0u);
    // The export has to refuse 2 before it touches the unit, so the number of writes must stay the
    // same.
    const size_t before = UnitWrites();
    EXPECT_EQ(x.SetTRSTP(2), 0x01000000u);
    EXPECT_EQ(UnitWrites(), before);

    // The export refuses 2 before it looks where trace goes.
    ASSERT_EQ(SetMode(6, 0), 0u);
    // These are the values a stop accepts in mode 0, so the error here comes from the mode and not
    // from the argument.
    for (uint32_t stop : {0u, 1u, 3u}) {
        EXPECT_EQ(x.SetTRSTP(stop), kErrOnChip) << stop;
    }
}

TEST_F(DurraTraceControl, ARestartClearsTheWholeMemoryFirstAndTheConfiguredSizeAfter)
{
    ASSERT_EQ(SetMode(0, 0), 0u);
    trace.fpga.writes.clear();
    ASSERT_EQ(x.SetTRSTP(0), 0u);
    ASSERT_EQ(x.SetTRSTP(0), 0u);
    // Both restarts write the size register, and index 2 is taken as the first write of the second
    // one. The first restart after a mode setting clears with size 0; later ones need only the
    // configured size.
    const std::vector<uint16_t> sizes = trace.fpga.WritesTo(0x40011E);
    ASSERT_GE(sizes.size(), 4u);
    EXPECT_EQ(sizes[0], 0u) << "the whole memory";
    EXPECT_EQ(sizes[2], 2u) << "the size code of the mode";
    EXPECT_TRUE(trace.Running());
    EXPECT_EQ(trace.fpga.WritesTo(0x400100).back() & 1, 1) << "FPGA recording enabled";
}

// A run with trace prepared before it: the emulator's trace memory set up,
// then the dummy-data command, and only when trace goes there.
TEST_F(DurraTraceControl, ARunIntoTheTraceMemorySendsTheDummyDataCommand)
{
    mcu::DbgRecord dbg = mcu::DefaultDbgRecord();
    // The tests that count command 0x2878 set this field first, before the run they measure.
    mcu::SetLe32(dbg.data(), mcu::dbg::kGoEvent, 1);
    ASSERT_EQ(host.SetDBG(mcu::kDbgSize, dbg.data()), 0u);
    ASSERT_EQ(SetMode(0, 0), 0u);
    // Cleared after the mode setting, so that the command counted below can only come from GO.
    sim.log.clear();
    trace.fpga.writes.clear();
    ASSERT_EQ(host.GO(0, kRam), 0u);
    const std::vector<uint16_t> words = sim.Words();
    EXPECT_EQ(std::count(words.begin(), words.end(), uint16_t(0x2878)), 1);
    EXPECT_FALSE(trace.fpga.WritesTo(0x400100).empty()) << "the FPGA's trace start word";
    // The target has to be stopped again before the next mode is set.
    ASSERT_EQ(host.STOP(), 0u);

    ASSERT_EQ(SetMode(6, 0), 0u);
    sim.log.clear();
    ASSERT_EQ(host.GO(0, kRam), 0u);
    const std::vector<uint16_t> onChip = sim.Words();
    EXPECT_EQ(std::count(onChip.begin(), onChip.end(), uint16_t(0x2878)), 0) << "trace stays on chip";
}

// Leaving an on-chip mode for one that records into the Durra's memory
// resets the debug module and rebuilds the debug set-up; the reverse does not.
TEST_F(DurraTraceControl, AModeThatMovesTraceIntoTheMemoryResetsTheDebugModule)
{
    ASSERT_EQ(SetMode(6, 0), 0u);
    // Installed before the log is cleared, so that 0x28B0 is counted only when the mode change
    // itself sets the monitor again.
    older.InstallRamMonitor(sim);
    sim.log.clear();
    ASSERT_EQ(SetMode(0, 0), 0u);
    std::vector<uint16_t> words = sim.Words();
    EXPECT_EQ(std::count(words.begin(), words.end(), uint16_t(0x2824)), 1);
    EXPECT_EQ(std::count(words.begin(), words.end(), uint16_t(0x28B0)), 1) << "the RAM monitor set again";

    sim.log.clear();
    ASSERT_EQ(SetMode(6, 0), 0u);
    ASSERT_EQ(SetMode(3, 0), 0u);
    // The changes to mode 6 and on to mode 3 are left out of the count. Only the step from 3 to 0
    // is measured, and 3 is not one of the on-chip modes 6, 7 and 8 that lead to a reset.
    sim.log.clear();
    ASSERT_EQ(SetMode(0, 0), 0u);
    words = sim.Words();
    EXPECT_EQ(std::count(words.begin(), words.end(), uint16_t(0x2824)), 0) << "trace was in memory already";
}

// The format, option and size registers are rewritten inside a mode
// setting, and not by a run's trace set-up after it.
TEST_F(DurraTraceControl, OnlyAModeSettingRewritesTheFormatRegisters)
{
    trace.fpga.writes.clear();
    ASSERT_EQ(SetMode(0, 0), 0u);
    EXPECT_FALSE(trace.fpga.WritesTo(0x40011E).empty());
    mcu::DbgRecord dbg = mcu::DefaultDbgRecord();
    mcu::SetLe32(dbg.data(), mcu::dbg::kGoEvent, 1);
    ASSERT_EQ(host.SetDBG(mcu::kDbgSize, dbg.data()), 0u);
    // From here on the log holds the run's writes alone. A write to the option register during GO
    // would mean that trace set-up had redone work that belongs to the mode setting.
    trace.fpga.writes.clear();
    ASSERT_EQ(host.GO(0, kRam), 0u);
    EXPECT_EQ(trace.fpga.WritesTo(0x40011A).size(), 0u) << "option register";
}

// The clear of a Durra with its trace hardware turns the RAM-monitor
// blocks off and puts the trace FPGA back to its defaults as well.
TEST_F(DurraTraceControl, AClearTurnsTheRamMonitorBlocksOffAndClearsTheTraceFpga)
{
    ASSERT_EQ(SetMode(0, 0), 0u);
    older.InstallRamMonitor(sim);
    sim.log.clear();
    trace.fpga.writes.clear();
    ASSERT_EQ(host.CLR(), 0u);
    const std::vector<uint16_t> words = sim.Words();
    EXPECT_EQ(std::count(words.begin(), words.end(), uint16_t(0x28B0)), 1);
    const std::vector<uint16_t> sizes = trace.fpga.WritesTo(0x40011E);
    ASSERT_FALSE(sizes.empty());
    // The last write decides what the register holds after the clear, whatever was written to it
    // on the way.
    EXPECT_EQ(sizes.back(), 2u) << "the FPGA's register defaults";
}

// The first version's unit takes the data range of words 4 and 5 and has
// no watermark; its clear puts the range back open.
TEST_F(DurraTraceControl, TheDataRangeIsWrittenAndNoWatermark)
{
    // Returns the values in the order they were written. Comparing with a one-element vector thus
    // checks the value and also that the register was written exactly once.
    auto writesTo = [this](uint32_t address) {
        std::vector<uint32_t> values;
        for (auto [a, v] : trace.unit.writes) {
            if (a == address) {
                values.push_back(v);
            }
        }
        return values;
    };
    trace.unit.writes.clear();
    QMXORV_RM_DATA rm{{6u << 24, 0, 0, 1, 0x1000, 0x2000, 0, 0xFFFFFFFF, 2}};
    ASSERT_EQ(x.SetRM(&rm), 0u);
    EXPECT_EQ(writesTo(0x84840), std::vector<uint32_t>{0x1000});
    EXPECT_EQ(writesTo(0x84844), std::vector<uint32_t>{0x2000});
    EXPECT_TRUE(writesTo(0x84878).empty());
    for (uint32_t v : writesTo(0x84810)) {
        EXPECT_EQ(v & 0x80, 0u) << "buffer control without the watermark bit";
    }

    older.InstallRamMonitor(sim);
    // Forgets the writes of the mode setting, so that the open range found below was put there by
    // the clear.
    trace.unit.writes.clear();
    ASSERT_EQ(host.CLR(), 0u);
    EXPECT_EQ(writesTo(0x84840), std::vector<uint32_t>{0xFE000000});
    EXPECT_EQ(writesTo(0x84844), std::vector<uint32_t>{0xFFFFFFFF});
    EXPECT_TRUE(writesTo(0x84878).empty());
}

// A go-to-address run programs trace in modes 2, 3 and 7 only, and in any
// mode while a RAM-monitor block is on.
TEST_F(DurraTraceControl, AGoToAddressRunProgramsTraceWhileARamMonitorBlockIsOn)
{
    older.InstallRamMonitor(sim);
    mcu::DbgRecord dbg = mcu::DefaultDbgRecord();
    mcu::SetLe32(dbg.data(), mcu::dbg::kGoEvent, 1);
    ASSERT_EQ(host.SetDBG(mcu::kDbgSize, dbg.data()), 0u);
    ASSERT_EQ(SetMode(0, 0), 0u);
    // Counts since the last clearing of the log, so each run below starts with an empty one.
    auto dummyCommands = [this] {
        const std::vector<uint16_t> words = sim.Words();
        return std::count(words.begin(), words.end(), uint16_t(0x2878));
    };
    QMXDurra_STEP_DATA step{};
    sim.log.clear();
    ASSERT_EQ(host.GPBA(0, kRam, kRam + 0x80, &step), 0u);
    EXPECT_EQ(dummyCommands(), 0) << "no block on";

    QMX_RRMB_DATA blocks{};
    uint32_t words[64] = {};
    // Index 0 switches the first block on and index 32 gives its address, here the RAM the run
    // starts in. The mode stays 0, so the block is the only difference between the two runs.
    words[0] = 1;
    words[32] = kRam;
    std::memcpy(blocks.bytes, words, sizeof words);
    ASSERT_EQ(host.SetRRMB(1, &blocks), 0u);
    sim.log.clear();
    ASSERT_EQ(host.GPBA(0, kRam, kRam + 0x80, &step), 0u);
    EXPECT_EQ(dummyCommands(), 1);
}

}  // namespace

// The same session on an MCU that also has operand-access events.
class DurraTraceStop : public DurraTraceControl {
protected:
    void ShapeMcu(RamOnlyRecords& records) override
    {
        const uint16_t opcEvents = 4;
        // The field starts at an odd offset, so it is copied bytewise instead of being written
        // through a 16-bit pointer.
        std::memcpy(records.info.data() + 0x0307, &opcEvents, 2);
    }
};

// A status read of a running target stops trace into the Durra's memory when
// trace is set to stop on an event combination and one of its execution or
// operand events has matched (the target broke there); the emulator part
// then reports the target stopped.
TEST_F(DurraTraceStop, AStatusReadStopsTraceWhenItsStopEventMatched)
{
    constexpr uint32_t kExecMatch = 0x84C14, kOpcMatch = 0x84C34;
    struct Case {
        const char* what;
        bool running;
        uint32_t trigger, execEvents, opcEvents, execMatched, opcMatched;
        bool stops;
    };
    // A match counts when the selected mask and the matched bits share a bit. In the second row
    // execution gives 0x2 & 0x1 = 0 but operand gives 0x4 & 0x4, so trace stops. In the third both
    // come to 0 and it keeps recording. The last two rows have real matches, but the trigger value
    // or the stopped target rules the stop out.
    const Case cases[] = {
        {"an execution event matched", true, 1, 0x2, 0x4, 0x2, 0, true},
        {"an operand event matched", true, 1, 0x2, 0x4, 0x1, 0x4, true},
        {"only events outside the combination matched", true, 1, 0x2, 0x4, 0x1, 0x8, false},
        {"trace does not stop on the combination", true, 2, 0x2, 0x4, 0x2, 0x4, false},
        {"the target is stopped", false, 1, 0x2, 0x4, 0x2, 0x4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(SetMode(0, 0), 0u);
        ASSERT_EQ(x.SetEVTRG(ev::kTrgSel, QMXORV_TRG_DATA{0, c.trigger, 0}), 0u);
        QMXORV_COMB_BRK brk{};
        QMXORV_COMB_TRC trc{0, c.execEvents, 0, c.opcEvents, 0};
        QMXORV_COMB_PERFTIME perf{};
        ASSERT_EQ(x.SetCOMB(ev::kSetSelector | ev::kSetTrace, ev::kCombTrace, &brk, &trc, &perf, 0), 0u);
        // An earlier row may have left trace stopped; the restart gives every row a recording
        // trace to begin with.
        ASSERT_EQ(x.SetTRSTP(0), 0u);
        if (c.running) {
            ASSERT_EQ(host.GO(0, kRam), 0u);
        }
        ASSERT_TRUE(trace.Running());
        // Set once the target runs, as if the events had matched during the run, and just before
        // the status read that has to notice them.
        trace.unit.regs[kExecMatch] = c.execMatched;
        trace.unit.regs[kOpcMatch] = c.opcMatched;
        trace.fpga.writes.clear();

        uint32_t state = 0;
        uint8_t sfr[15] = {};
        uint32_t eml[5] = {};
        QMXORV_STAT_DATA status{&state, sizeof sfr, sfr, 24, nullptr, 32, nullptr, sizeof eml, eml, 0, nullptr, 0, 0};
        ASSERT_EQ(host.GetSTAT(statpart::kEml | statpart::kSfr, 56, &status), 0u);
        EXPECT_EQ(trace.Running(), !c.stops);
        // The flag is 0 for two reasons: the target was never started, or the read found the match
        // and reports the break. It is 1 only for a run that goes on.
        EXPECT_EQ(eml[4], c.running && !c.stops ? 1u : 0u) << "the target-running flag";
        const std::vector<uint16_t> ctrl = trace.fpga.WritesTo(0x400100);
        if (c.stops) {
            EXPECT_EQ(trace.unit.Reg(emusim::DurraTraceSim::kStop), 1u);
            ASSERT_FALSE(ctrl.empty());
            EXPECT_EQ(ctrl.back() & 1, 0) << "FPGA recording disabled";
            // SetMode armed the dummy packet, and SetTRSTP(1) would send it. The stop made by a
            // status read has to leave it out.
            EXPECT_TRUE(trace.sent.empty()) << "no dummy packet";
        } else {
            // Without a stop the status read must not write the FPGA's control word at all.
            EXPECT_TRUE(ctrl.empty());
        }
        if (c.running) {
            ASSERT_EQ(host.STOP(), 0u);
        }
    }
}

// An on-chip trace that does not stop within its polls has its input pointer
// set to its output pointer, and the stop waits once more for the unit to
// settle; it still answers that the trace did not stop.
TEST_F(DurraTraceControl, AStopThatDoesNotSettleJoinsTheBufferPointers)
{
    using emusim::DurraTraceSim;
    constexpr uint32_t kStopPolls = 101, kErrNotStopped = 0x0103070D;
    struct Case {
        const char* what;
        uint32_t in, out, busyReads, leftBusy;
    };
    // busyReads is how many reads still find the unit busy. The stop uses up 101. In the first row
    // 3 remain and the second wait outlasts them. In the second row 150 remain, the wait gives up
    // after 100, and 50 are left. With equal pointers there is no second wait, so 101 busy reads
    // end at 0.
    const Case cases[] = {
        {"pointers apart, the unit settles", 0x85230, 0x85100, kStopPolls + 3, 0},
        {"pointers apart, the unit never settles", 0x85230, 0x85100, kStopPolls + 150, 50},
        {"pointers together", 0x85100, 0x85100, kStopPolls, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Word 1 is 0, so no dummy packet is armed and the error can only come from the stop
        // itself.
        QMXORV_RM_DATA rm{{0, 0, 0, 1, 0xFE000000, 0xFFFFFFFF, 0, 0xFFFFFFFF, 2}};
        ASSERT_EQ(x.SetRM(&rm), 0u);
        ASSERT_EQ(x.SetTRSTP(0), 0u);
        trace.unit.regs[DurraTraceSim::kInPtr] = c.in;
        trace.unit.regs[DurraTraceSim::kOutPtr] = c.out;
        trace.unit.regs[DurraTraceSim::kCtrl] = 0x1234;
        // Set after the restart, which would otherwise use up some of the busy reads meant for the
        // stop.
        trace.unit.busyReads = c.busyReads;
        trace.unit.writes.clear();

        EXPECT_EQ(x.SetTRSTP(1), kErrNotStopped);
        EXPECT_EQ(trace.unit.busyReads, c.leftBusy);
        EXPECT_EQ(trace.unit.Reg(DurraTraceSim::kInPtr), c.out);
        const auto writesTo = [&](uint32_t address) {
            std::vector<uint32_t> values;
            for (auto [a, v] : trace.unit.writes) {
                if (a == address) {
                    values.push_back(v);
                }
            }
            return values;
        };
        // With the pointers already equal there is nothing to join, so neither the input pointer
        // nor the control register may be written.
        if (c.in == c.out) {
            EXPECT_TRUE(writesTo(DurraTraceSim::kInPtr).empty());
            EXPECT_TRUE(writesTo(DurraTraceSim::kCtrl).empty());
        } else {
            // The input pointer moves to the output pointer in a single write, and the output
            // pointer keeps its value.
            EXPECT_EQ(writesTo(DurraTraceSim::kInPtr), std::vector<uint32_t>{c.out});
            const std::vector<uint32_t> ctrl = writesTo(DurraTraceSim::kCtrl);
            ASSERT_EQ(ctrl.size(), 2u) << "the buffer opened, then the control restored";
            EXPECT_NE(ctrl[0] & 0x1000, 0u);
            EXPECT_EQ(ctrl[1], 0x1234u);
        }
        // The row that never settles leaves 50 busy reads behind, which would disturb the mode
        // setting and restart of the next row.
        trace.unit.busyReads = 0;
    }
}
