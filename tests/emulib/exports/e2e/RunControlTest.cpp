/*
 * Drives the exported run-control, break, register, status, power and reset calls against a
 * simulated emulator, and judges them by return codes, logged command words and simulated target
 * memory. The fixture has connected a RAM-only target and cleared the log before a test body
 * starts. A test then scripts the core, with runStops for the end of a run, stepEnds for the end
 * of a single step and faults keyed by command word. The library keeps its own run state, so a
 * test that sets core.running by hand must fit it to the GO, poll and STOP calls around it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "emulib/exports/e2e/RunFixture.h"

namespace {

using namespace mcu;
using RunControlTest = RunSession;

// A break entry goes from state 2 when it is set to state 3 once GB has written the break
// instruction 0x01 over the user's 0x5A. The table's code field keeps that 0x5A for as long as the
// break covers it.
TEST_F(RunControlTest, GoWithBreaksStopsAtBreakWithItsCause)
{
    sim.target[kRam + 0x100] = 0x5A;
    ASSERT_EQ(host.SetPB(0, kRam + 0x100), 0u);
    EXPECT_EQ(Table().state[0], 2u);
    EXPECT_EQ(Table().code[0], 0x5A);
    ASSERT_EQ(host.SetBM(1), 0u);
    // The target still runs at the first poll and has stopped at kRam + 0x100 by the second, so
    // the two polls below see both sides of the stop.
    core.runStops = {{2, kRam + 0x100, 1}};
    sim.log.clear();

    ASSERT_EQ(host.GB(0, kRam), 0u);
    // Registers go out before the start command, the break instruction is in memory.
    EXPECT_EQ(RunWords(), (std::vector<uint16_t>{0x284B, 0x2830}));
    EXPECT_EQ(core.reg2[23], kRam);
    EXPECT_EQ(sim.target[kRam + 0x100], 0x01);
    EXPECT_EQ(Table().state[0], 3u);
    EXPECT_EQ(host.GO(1, 0), 0x02000000u);

    EXPECT_EQ(Poll().running, 1u);
    sim.log.clear();
    const QMXORV_PROG_DATA stopped = Poll();
    EXPECT_EQ(stopped.running, 0u);
    EXPECT_EQ(stopped.pc, kRam + 0x100);
    EXPECT_EQ(stopped.word3, 0x33333333u);
    EXPECT_EQ(Count(0x284C), 1u) << "registers read back once";
    sim.log.clear();
    EXPECT_EQ(Poll().running, 0u);
    EXPECT_EQ(Count(0x284C), 0u) << "a second poll repeats no break handling";

    EXPECT_EQ(Cause(), 1u);
    EXPECT_EQ(CachedPc(), kRam + 0x100);
    // Code reads show the user code under the break instruction.
    uint8_t shown = 0;
    ASSERT_EQ(host.DUMP(kRam + 0x100, kRam + 0x100, 0, &shown), 0u);
    EXPECT_EQ(shown, 0x5A);
}

// The start address holds a break itself, so GB gets off it with a single step. That step ends at
// kRam + 2, on the other break, so the run is over before a start command is due.
TEST_F(RunControlTest, GoWithBreaksFromOneBreakOntoAnotherStepsOnly)
{
    ASSERT_EQ(host.SetPB(0, kRam), 0u);
    ASSERT_EQ(host.SetPB(0, kRam + 2), 0u);
    ASSERT_EQ(host.SetBM(1), 0u);
    core.stepEnds = {kRam + 2};
    sim.log.clear();
    ASSERT_EQ(host.GB(0, kRam), 0u);
    EXPECT_EQ(Count(0x2830), 0u) << "no start command";
    EXPECT_EQ(Count(0x2835), 1u);
    EXPECT_EQ(CachedPc(), kRam + 2);
    // The target is stopped; the emulator's single-step cause becomes a software break.
    EXPECT_EQ(Cause(), 1u);
}

// The program counter already equals the stop address, and the scripted step comes back to it.
// That arrival has to count as the end of the run, with cause 2 where a software break gives 1.
TEST_F(RunControlTest, GoToAddressOntoItselfEndsAsAnEventBreak)
{
    ASSERT_EQ(SetPc(kRam + 0x40), 0u);
    core.stepEnds = {kRam + 0x40};
    ASSERT_EQ(host.GPB(1, 0, kRam + 0x40), 0u);
    EXPECT_EQ(Count(0x2830), 0u);
    EXPECT_EQ(Cause(), 2u);
}

TEST_F(RunControlTest, StepRestoresOnlyTheBreakAtTheProgramCounter)
{
    // The two user bytes differ from each other and from 0x01, so a memory check tells restored
    // code from a break instruction.
    sim.target[kRam] = 0x11;
    sim.target[kRam + 8] = 0x22;
    ASSERT_EQ(host.SetPB(0, kRam), 0u);
    ASSERT_EQ(host.SetPB(0, kRam + 8), 0u);
    ASSERT_EQ(host.SetBM(1), 0u);
    core.runStops = {{1, kRam, 1}};
    ASSERT_EQ(host.GO(0, kRam + 0x20), 0u);  // a run without breaks puts none in memory
    EXPECT_EQ(sim.target[kRam], 0x11);
    EXPECT_EQ(Poll().running, 0u);
    // The breaks GB writes stay in memory after the STOP, which leaves the step below a real one
    // to deal with.
    ASSERT_EQ(host.GB(0, kRam + 0x20), 0u);
    ASSERT_EQ(host.STOP(), 0u);

    ASSERT_EQ(SetPc(kRam), 0u);
    // The step starts on a break, so 0x11 must be back in memory first, or the target would
    // execute 0x01 in its place. The break at kRam + 8 is not in the way and can stay.
    core.stepEnds = {kRam + 4};
    QMXDurra_STEP_DATA step{};
    ASSERT_EQ(host.STEP(&step), 0u);
    EXPECT_EQ(step.pc, kRam + 4);
    EXPECT_EQ(step.running, 0u);
    EXPECT_EQ(sim.target[kRam], 0x11) << "the break at the program counter is restored";
    EXPECT_EQ(sim.target[kRam + 8], 0x01) << "the others stay in memory";
    EXPECT_EQ(CachedPc(), kRam + 4);
}

TEST_F(RunControlTest, StepThatDoesNotStopLeavesTheTargetRunning)
{
    // An empty entry stands for a step that does not end. The call still returns 0, so
    // step.running is what tells the caller that the target is on the loose.
    core.stepEnds = {std::nullopt};
    QMXDurra_STEP_DATA step{};
    ASSERT_EQ(host.STEPOVER(&step), 0u);
    EXPECT_EQ(step.running, 1u);
    uint32_t cause = 0, pattern = 0;
    uint8_t b1 = 0, b2 = 0;
    EXPECT_EQ(host.GetBRKF(&cause, &pattern, &b1, &b2), 0x02000000u);
    sim.log.clear();
    EXPECT_EQ(host.STEP(&step), 0x02000000u);
    // The null record goes unreported because the running state is checked first; the empty log
    // shows that the library answers from its own state.
    EXPECT_EQ(host.SetXREG2(400, nullptr), 0x02000000u);
    EXPECT_TRUE(sim.log.empty());
    // STOP asks the core before it acts, so the core has to report running for the first call to
    // succeed. The second finds the target stopped and gets 0x02000001.
    core.running = true;
    ASSERT_EQ(host.STOP(), 0u);
    EXPECT_EQ(host.STOP(), 0x02000001u);
}

// The stop asks the target first: a poll that fails reads as stopped and
// the stop is refused; a stop found whose break handling fails reads as
// running and the stop is sent.
TEST_F(RunControlTest, StopTakesAFailedPollForStoppedAndAFailedBreakForRunning)
{
    // The register read-back is the step of break handling that is made to fail, and its command
    // word depends on the library version.
    const uint16_t registers = kFirstVersionLibrary ? 0x2841 : 0x284C;
    struct Case {
        const char* name;
        bool stopped;
        uint16_t word;
        emusim::Fault fault;
        uint32_t result;
        size_t stops;
    } cases[] = {
        {"status poll fails", false, 0x2814, {.status = 0x0300}, 0x02000001, 0},
        {"program-state poll fails", false, 0x2832, {.status = 0x0300}, 0x02000001, 0},
        {"break handling fails", true, registers, {.status = 0x0300}, 0x02000000, 1},
    };
    // GO is refused while the library takes the target for running, so the STOP that closes one
    // case is also what lets the next one start.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.faults.clear();
        core.running = false;
        ASSERT_EQ(host.GO(1, 0), 0u);
        core.running = !c.stopped;
        sim.faults[c.word] = c.fault;
        sim.log.clear();
        // Status 0x0300 normally comes back as 0x02000000. The failed polls give 0x02000001
        // instead, the code for a target that is already stopped, and no 0x2833 goes out. The
        // failed register read does surface, after one 0x2833.
        EXPECT_EQ(host.STOP(), c.result);
        EXPECT_EQ(Count(0x2833), c.stops);
        sim.faults.clear();
        core.running = true;
        EXPECT_EQ(host.STOP(), 0u) << "the run state stayed running";
    }
}

TEST_F(RunControlTest, ProgramStateRecordSizes)
{
    // A size of 19 is too small and refused with 0x01000000, while 24 is larger than the record
    // and gets its own code, 0x01000002. Two records are allocated so that the buffer really
    // covers the claimed 24 bytes.
    QMXORV_PROG_DATA p[2]{};
    EXPECT_EQ(host.GetPROG(19, p), 0x01000000u);
    EXPECT_EQ(host.GetPROG(24, p), 0x01000002u);
    EXPECT_EQ(host.GO(0, 0xFFFFFFFF), 0u) << "the address limit is the whole space";
}

TEST_F(RunControlTest, BreakTableStaysSortedAndBounded)
{
    // Addresses arrive out of order and kRam + 0x10 comes twice: four successful calls leave three
    // entries, because a duplicate is accepted without taking a slot.
    for (uint32_t address : {kRam + 0x30, kRam + 0x10, kRam + 0x20, kRam + 0x10}) {
        ASSERT_EQ(host.SetPB(0, address), 0u);
    }
    QMX_PB_DATA t = Table();
    ASSERT_EQ(t.count, 3u);
    // Four slots are compared though three are in use, to show that the one after the last entry
    // is zero.
    EXPECT_EQ(std::vector<uint32_t>(t.address, t.address + 4),
              (std::vector<uint32_t>{kRam + 0x10, kRam + 0x20, kRam + 0x30, 0}));
    EXPECT_EQ(host.SetPB(1, kRam + 0x14), 0x01030401u);
    ASSERT_EQ(host.SetPB(1, kRam + 0x20), 0u);
    t = Table();
    EXPECT_EQ(std::vector<uint32_t>(t.address, t.address + 3), (std::vector<uint32_t>{kRam + 0x10, kRam + 0x30, 0}));
    EXPECT_EQ(t.state[2], 0u);
    // Two entries are left, so the loop adds 254, up to kRam + 0x10FD. The address refused next
    // lies outside that range, since a duplicate would not need a free slot.
    for (uint32_t i = 0; Table().count < 256; ++i) {
        ASSERT_EQ(host.SetPB(0, kRam + 0x1000 + i), 0u);
    }
    EXPECT_EQ(host.SetPB(0, kRam + 0x4000), 0x01030400u);
    EXPECT_EQ(host.SetPB(2, kRam), 0x01000000u);
    EXPECT_EQ(host.SetBM(8), 0x01000000u);
    uint32_t mode = 9;
    ASSERT_EQ(host.SetBM(5), 0u);
    ASSERT_EQ(host.GetBM(&mode), 0u);
    EXPECT_EQ(mode, 5u) << "the host's mode before it takes effect";
}

TEST_F(RunControlTest, ClearedBreaksGetTheirCodeBackNowAndBeforeTheNextRun)
{
    sim.target[kRam + 4] = 0x77;
    ASSERT_EQ(host.SetPB(0, kRam + 4), 0u);
    ASSERT_EQ(host.SetBM(1), 0u);
    ASSERT_EQ(host.GB(0, kRam), 0u);
    ASSERT_EQ(host.STOP(), 0u);
    ASSERT_EQ(sim.target[kRam + 4], 0x01);

    // The stop left 0x01 in memory, so ClrPB has to write the saved 0x77 back itself.
    ASSERT_EQ(host.ClrPB(), 0u);
    EXPECT_EQ(sim.target[kRam + 4], 0x77);
    EXPECT_EQ(Table().count, 0u);
    // Clearing an empty table gives the same code as removing an address that is not in it.
    EXPECT_EQ(host.ClrPB(), 0x01030401u);
    // The host writes new code there; the restore before the next run keeps it.
    const uint8_t fresh = 0x99;
    QMX_VERIFYERR_DATA v{};
    ASSERT_EQ(host.WRITE(kRam + 4, kRam + 4, 0, 0, &fresh, &v), 0u);
    ASSERT_EQ(host.GO(0, kRam), 0u);
    EXPECT_EQ(sim.target[kRam + 4], 0x99);
}

TEST_F(RunControlTest, FailedBreakWriteLeavesCodeReadsHidingBreaks)
{
    sim.target[kRam] = 0x42;
    sim.target[kRam + 2] = 0x43;
    ASSERT_EQ(host.SetPB(0, kRam), 0u);
    ASSERT_EQ(host.SetPB(0, kRam + 2), 0u);
    ASSERT_EQ(host.SetBM(1), 0u);
    ASSERT_EQ(host.GB(0, kRam + 0x10), 0u);
    ASSERT_EQ(host.STOP(), 0u);
    // The clear fails on this command while the breaks are in memory. The entries must survive
    // that, because they hold the only copy of the user bytes 0x42 and 0x43.
    sim.faults[0x2852].status = 0x0E01;
    EXPECT_NE(host.ClrPB(), 0u);
    sim.faults.clear();
    // The failed entry stays, in state 3, at the front of the table, and its
    // break instruction is still hidden from code reads.
    const QMX_PB_DATA t = Table();
    EXPECT_EQ(t.count, 2u);
    EXPECT_EQ(t.address[0], kRam);
    EXPECT_EQ(t.state[0], 3u);
    uint8_t shown[3]{};
    // The end address is inclusive: kRam to kRam + 2 fills three bytes.
    ASSERT_EQ(host.DUMP(kRam, kRam + 2, 0, shown), 0u);
    EXPECT_EQ(shown[0], 0x42);
    EXPECT_EQ(shown[2], 0x43);

    // The next run refreshes the saved bytes through those reads and takes
    // the break instruction out again: the user code survives.
    ASSERT_EQ(host.GO(0, kRam + 0x10), 0u);
    ASSERT_EQ(host.STOP(), 0u);
    EXPECT_EQ(sim.target[kRam + 2], 0x43);
    // A refresh from raw memory with the break still in place would have saved 0x01 here, and the
    // user's 0x43 would be lost.
    EXPECT_EQ(Table().code[1], 0x43);
}

TEST_F(RunControlTest, RegisterCachesTravelOnlyAroundRuns)
{
    ASSERT_EQ(SetPc(kRam + 0x200), 0u);
    EXPECT_EQ(CachedPc(), kRam + 0x200);
    EXPECT_TRUE(sim.log.empty()) << "register exports cause no traffic";
    EXPECT_EQ(host.SetXREG2(399, nullptr), 0x01000000u);
    QMXORV_REG2_DATA big[2]{};
    EXPECT_EQ(host.GetXREG2(401, big), 0x01000002u);

    core.runStops = {{1, kRam + 0x300, 0}};
    // With 1 as its first argument GO starts from the cached program counter, so the value set
    // above reaches the core only now.
    ASSERT_EQ(host.GO(1, 0), 0u);
    EXPECT_EQ(core.reg2[23], kRam + 0x200);
    // The core changes this register during the run. The library learns of it from the read-back
    // in the poll that finds the stop, and GetXREG2 then answers from the cache.
    core.reg2[5] = 0xCAFE;
    EXPECT_EQ(Poll().running, 0u);
    sim.log.clear();
    QMXORV_REG2_DATA r{};
    ASSERT_EQ(host.GetXREG2(sizeof r, &r), 0u);
    EXPECT_EQ(r.reg[23].value, kRam + 0x300);
    EXPECT_EQ(r.reg[5].value, 0xCAFEu);
    EXPECT_EQ(r.reg[5].flag, 0u);
    EXPECT_TRUE(sim.log.empty());

    QMXORV_AREG_DATA acc;
    // The 0xEE fill makes untouched bytes visible: with a size of 8, flag[2] must keep the
    // pattern.
    std::fill_n(reinterpret_cast<uint8_t*>(&acc), sizeof acc, 0xEE);
    ASSERT_EQ(host.GetAREG(8, &acc), 0u);
    EXPECT_EQ(acc.flag[0], 0u) << "no accumulators: zeros within the size given";
    EXPECT_EQ(acc.flag[2], 0xEEEEEEEEu);
    QMXORV_REGBANK_DATA bank{};
    EXPECT_EQ(host.SetREGBANK(&bank), 0x80000002u);
}

// The first-version register record: what it sets reads back, and the
// registers this core lacks read as zero.
TEST_F(RunControlTest, FirstVersionRegisterRecord)
{
    QMXORV_REG_DATA r{};
    r.flag[5] = 1;
    r.value[5] = 0x1234;
    // Entry 30 is one of the registers this core lacks. Setting it raises no error, but the 0x99
    // is dropped and reads back as zero.
    r.flag[30] = 1;
    r.value[30] = 0x99;
    ASSERT_EQ(host.SetXREG(&r), 0u);
    QMXORV_REG_DATA got;
    std::fill_n(reinterpret_cast<uint8_t*>(&got), sizeof got, 0xEE);
    ASSERT_EQ(host.GetXREG(&got), 0u);
    EXPECT_EQ(got.value[5], 0x1234u);
    for (uint32_t i = 28; i <= 34; ++i) {
        EXPECT_EQ(got.flag[i], 0u) << i;
        EXPECT_EQ(got.value[i], 0u) << i;
    }
    EXPECT_EQ(host.SetXREG(nullptr), 0x01000000u);
    EXPECT_EQ(host.GetXREG(nullptr), 0x01000000u);

    // No accumulators on this core: nothing to set, and nothing sent.
    QMXORV_AREG_DATA acc{};
    acc.flag[0] = 1;
    acc.value[0] = 5;
    EXPECT_EQ(host.SetAREG(sizeof acc, &acc), 0u);
    // No register banks on this core.
    QMXORV_REGBANK_DATA bank{};
    EXPECT_EQ(host.GetREGBANK(&bank), 0x80000002u);
    EXPECT_EQ(host.GetREGBANK(nullptr), 0x01000000u);
    EXPECT_TRUE(sim.log.empty());

    // The same calls now answer with the running code. For GetREGBANK it even takes the place of
    // 0x80000002, so the run state is checked before the missing banks.
    ASSERT_EQ(host.GO(1, 0), 0u);
    EXPECT_EQ(host.SetXREG(&r), 0x02000000u);
    EXPECT_EQ(host.GetXREG(&got), 0x02000000u);
    EXPECT_EQ(host.GetREGBANK(&bank), 0x02000000u);
}

TEST_F(RunControlTest, StatusParts)
{
    uint32_t state = 0;
    uint8_t sfr[15]{}, eml[24]{}, swd[30];
    std::fill(std::begin(swd), std::end(swd), 0xEE);
    // Parts without a buffer still give their sizes.
    QMXORV_STAT_DATA s{&state, sizeof sfr, sfr, 24, nullptr, 32, nullptr, sizeof eml, eml, 24, nullptr, 0, 0};
    // These calls vary the first argument, the record size and then sfrSize, which is one byte
    // short at 14. The log stays empty, so they are refused before any command is sent.
    EXPECT_EQ(host.GetSTAT(0x0A, sizeof s, &s), 0x01000000u);
    EXPECT_EQ(host.GetSTAT(0x20, sizeof s, &s), 0x01000000u);
    EXPECT_EQ(host.GetSTAT(0x05, 72, &s), 0x01000000u);
    s.sfrSize = 14;
    EXPECT_EQ(host.GetSTAT(0x05, sizeof s, &s), 0x01000000u);
    EXPECT_TRUE(sim.log.empty());
    s.sfrSize = 15;
    core.mcuState = 3;
    core.bootStatus = 2;
    ASSERT_EQ(host.GetSTAT(0x05, sizeof s, &s), 0u);
    EXPECT_EQ(state, 3u);
    EXPECT_EQ(s.bootStatus, 2u);
    EXPECT_EQ(sfr[4], 0x11);
    EXPECT_EQ(sfr[6], 3) << "internal ROM enabled gains bit 1";
    EXPECT_EQ(sfr[7], 0xDD) << "register values little-endian";
    // Starting at 1 proves that the copy happened; memcpy is used because a byte buffer need not
    // be aligned for a 32-bit read.
    uint32_t last = 1;
    std::memcpy(&last, eml + 20, 4);
    EXPECT_EQ(last, 0u);

    QMXORV_STAT_DATA w{nullptr, 15, nullptr, 24, nullptr, 32, nullptr, 24, nullptr, sizeof swd, swd, 0, 0};
    // An oversized buffer is reported with 0x01000002, yet the data is still delivered, so a
    // caller must not take this code for an empty result.
    ASSERT_EQ(host.GetSTAT(0x10, sizeof w, &w), 0x01000002u);
    EXPECT_EQ(swd[0], 1);
    EXPECT_EQ(swd[24], 0xEE) << "24 bytes copied into a 30-byte buffer";
}

TEST_F(RunControlTest, PowerAndProcessorMode)
{
    EXPECT_EQ(host.HPON(5), 0x01000000u);
    EXPECT_EQ(host.HPON(255), 0u);
    EXPECT_TRUE(sim.log.empty());
    ASSERT_EQ(host.SetPMOD(0, 17, 0, nullptr, nullptr), 0u);
    // Neither refused call may change the stored mode: 17 is still read back and still goes out as
    // the last byte of both power commands.
    EXPECT_EQ(host.SetPMOD(1, 0, 0, nullptr, nullptr), 0x01000000u);
    EXPECT_EQ(host.SetPMOD(0, 20, 0, nullptr, nullptr), 0x01000000u);
    uint32_t pm = 9, rm = 0, en = 9;
    ASSERT_EQ(host.GetPMOD(&pm, &rm, &en, nullptr, nullptr), 0u);
    EXPECT_EQ(rm, 17u);
    ASSERT_EQ(host.HPON(1), 0u);
    ASSERT_EQ(core.powerCommands.size(), 1u);
    EXPECT_EQ(core.powerCommands[0], (std::array<uint8_t, 3>{1, 0, 17}));
    sim.log.clear();
    ASSERT_EQ(host.HPON(2), 0u);
    // Power off, then the emulator goes back to its boot firmware.
    EXPECT_EQ(sim.Words(), (std::vector<uint16_t>{0x2804, 0x281D}));
    EXPECT_EQ(core.powerCommands.back(), (std::array<uint8_t, 3>{2, 0, 17}));
    QMXORV_PROG_DATA p{};
    EXPECT_EQ(host.GetPROG(sizeof p, &p), 0x02000004u) << "the connection is gone";
}

TEST_F(RunControlTest, ResetLeavesTheResetProgramCounter)
{
    ASSERT_EQ(host.GO(1, 0), 0u);
    EXPECT_EQ(host.REST(), 0x02000000u);
    core.running = true;
    ASSERT_EQ(host.STOP(), 0u);
    // The cached program counter is moved away from the reset address, so the value found after
    // the reset can only come from the read-back 0x284C.
    ASSERT_EQ(SetPc(kRam), 0u);
    core.resetPc = 0xFFF80000;
    sim.log.clear();
    ASSERT_EQ(host.REST(), 0u);
    EXPECT_EQ(RunWords(), (std::vector<uint16_t>{0x2820, 0x284C, 0x284B}));
    EXPECT_EQ(CachedPc(), 0xFFF80000u);

    ASSERT_EQ(SetPc(kRam), 0u);
    // The command itself succeeds here and the core's answer decides: 1 is success, 2 and 7 map to
    // their own error codes. The caches are refreshed only after a success.
    core.srestStatus = 2;
    EXPECT_EQ(host.SREST(), 0x01020006u);
    EXPECT_EQ(CachedPc(), kRam) << "a refused system reset leaves the caches";
    core.srestStatus = 7;
    EXPECT_EQ(host.SREST(), 0x01020004u);
    core.srestStatus = 1;
    sim.log.clear();
    ASSERT_EQ(host.SREST(), 0u);
    EXPECT_EQ(RunWords(), (std::vector<uint16_t>{0x2823, 0x284C, 0x284B, 0x284A}));
    EXPECT_EQ(CachedPc(), 0xFFF80000u);
}

TEST_F(RunControlTest, DebugClearRemovesBreaksAndRestoresCode)
{
    sim.target[kRam + 6] = 0x3C;
    ASSERT_EQ(host.SetPB(0, kRam + 6), 0u);
    ASSERT_EQ(host.SetBM(1), 0u);
    ASSERT_EQ(host.GB(0, kRam), 0u);
    // The clear has to write user code back to the target, and it is refused while the target
    // runs.
    EXPECT_EQ(host.CLR(), 0x02000000u);
    ASSERT_EQ(host.STOP(), 0u);
    ASSERT_EQ(host.CLR(), 0u);
    EXPECT_EQ(sim.target[kRam + 6], 0x3C);
    EXPECT_EQ(Table().count, 0u);
    uint32_t mode = 9;
    ASSERT_EQ(host.GetBM(&mode), 0u);
    EXPECT_EQ(mode, 0u);
}

}  // namespace
