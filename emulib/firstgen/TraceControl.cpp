/*
 * Programs, stops, restarts, clears and copies the trace, both in the on-chip unit and in the
 * emulator's external trace. External() picks the path from the emulator and the stored trace
 * mode, so that mode must be up to date before a start or stop. On-chip work follows one pattern:
 * save the control register, open or hold the buffer, change it, then restore the control. Three
 * static flags carry state between calls: whether a dummy entry was set, whether dummy data is
 * armed for a run, and whether the trace memory was cleared before.
 */
#include "firstgen/TraceControl.h"

#include <algorithm>
#include <vector>

#include "base/FirstGenServices.h"
#include "base/QmxResult.h"
#include "base/Shims.h"
#include "debug/EvReg.h"
#include "debug/EvState.h"
#include "debug/TrcFpga.h"
#include "debug/TrcFpgaReg.h"
#include "debug/TrcRead.h"
#include "link/ProtCommon.h"
#include "mcu/McuRecords.h"
#include "mcu/RunState.h"

namespace firstgen::trace {

namespace {

constexpr uint32_t kPolls = 100;
// Bits 16-18 of the MCU information flags word: the on-chip trace unit.
constexpr uint32_t kSmallBufferCaps = 6;

// Set after setTrcDummyDataBTR1 has written its entry, and cleared when it finds nothing to do. A
// failed exchange leaves the earlier value.
int32_t s_bSetDummyPktBtr1 = 0;
int32_t s_bDummyPktArmed = 0;
// Set once clrORVCls3RD has cleared the external memory; it decides how much the next clear
// covers.
int32_t s_bUsedTrace = 0;

// Moves a single bit: Bit(0x10000, 16, 31) gives 0x80000000.
uint32_t Bit(uint32_t v, uint32_t from, uint32_t to) { return ((v >> from) & 1) << to; }

uint32_t Caps() { return mcu::Le32(GetMcuInfoDataORV().data(), mcu::info::kCaps); }
bool Class2Marked() { return ocd::FwField(8) == 1 || ocd::FwField(9) == 1; }

// Reads `reg` every millisecond, at most kPolls times, until `done` holds.
template <class Done>
uint32_t Poll(uint32_t reg, Done done)
{
    uint32_t value = 0;
    for (uint32_t poll = 0; poll < kPolls; ++poll) {
        if (uint32_t r = ocd::Read(reg, &value)) {
            return r;
        }
        if (done(value)) {
            return qmx::kOk;
        }
        // The value is tested before the wait, so a register that has already settled costs no
        // delay.
        Sleep(1);
    }
    return kErrNotSettled;
}

// Stop value 1, wait, and the buffer opened with the saved trace control.
uint32_t StopAndOpen(uint32_t saved)
{
    if (uint32_t r = SetTrcOcdStp(1)) {
        return r;
    }
    if (uint32_t r = CheckTrcOcdStop()) {
        return r;
    }
    return OpenTrcBuff(saved);
}

// The value read back is dropped. Success means that both accesses worked, not that the register
// holds `value`.
uint32_t WriteAndReadBack(uint32_t reg, uint32_t value)
{
    if (uint32_t r = ocd::Write(reg, value)) {
        return r;
    }
    uint32_t back = 0;
    return ocd::Read(reg, &back);
}

}  // namespace

bool Cls2SmallBuffer() { return ((Caps() >> 16) & 7) == kSmallBufferCaps; }

uint32_t GetTrcCycMaxCls2()
{
    // Looks at bits 16 and 17 alone, so the small buffer's code 6 (binary 110) falls under 0x20000
    // and gives 32 cycles.
    switch (Caps() & 0x30000) {
    case 0x20000:
        return 32;
    case 0x10000:
        return 0;
    default:
        return 64;
    }
}

// Looks up the control bits and the FPGA mode for a trace mode. Mode 3 on chip has the row 1, 3,
// 0, 1, 3, which packs to 0x10 + 0x0C + 0x01 = 0x1D with FPGA mode 3. Modes 6 to 9 have the same
// row on both sides, so `external` makes no difference there.
ModeSetting TraceModeBits(uint32_t mode, bool external)
{
    struct Row {
        uint8_t a, b, c, d, m;
    };
    // Per mode: the external row and the on-chip row; a zero `a` of 0xFF
    // marks a mode that needs external trace.
    constexpr uint8_t kNeedsExternal = 0xFF;
    constexpr Row kRows[10][2] = {
        {{1, 0, 0, 0, 0}, {1, 2, 0, 0, 2}},
        {{1, 0, 0, 1, 0}, {kNeedsExternal, 0, 0, 0, 0}},
        {{1, 0, 0, 0, 1}, {kNeedsExternal, 0, 0, 0, 0}},
        {{1, 0, 0, 1, 1}, {1, 3, 0, 1, 3}},
        {{0, 0, 1, 0, 0}, {0, 2, 1, 0, 2}},
        {{0, 0, 1, 1, 0}, {kNeedsExternal, 0, 0, 0, 0}},
        {{1, 2, 0, 0, 2}, {1, 2, 0, 0, 2}},
        {{1, 3, 0, 1, 3}, {1, 3, 0, 1, 3}},
        {{0, 2, 1, 0, 2}, {0, 2, 1, 0, 2}},
        {{1, 0, 1, 1, 0}, {1, 0, 1, 1, 0}},
    };
    // Must come before the lookup, since the table has ten rows.
    if (mode > 9) {
        return {qmx::kErrTransport, 0, 0};
    }
    const Row& row = kRows[mode][external ? 0 : 1];
    if (row.a == kNeedsExternal) {
        return {kErrOnChip, 0, 0};
    }
    return {qmx::kOk, uint32_t(row.a) << 4 | uint32_t(row.b) << 2 | uint32_t(row.c) << 1 | row.d, row.m};
}

uint32_t Cls2ModeCheck(uint32_t mode, uint32_t w2, bool noPerfCounters)
{
    // Refuses bits 17 and 18 together, and bits 17, 26 and 28 set with 27 clear. Without
    // performance counters the value 1 in bits 26-27 is refused too.
    const bool refused = (w2 & 0x60000) == 0x60000 || (w2 & 0x1C020000) == 0x14020000 || mode > 9 || mode == 1 ||
                         mode == 2 || mode == 5 || (noPerfCounters && (w2 & 0x0C000000) == 0x04000000);
    return refused ? qmx::kErrArgument : qmx::kOk;
}

ModeSetting Cls2ModeBits(uint32_t mode, uint32_t traceCaps)
{
    switch (mode) {
    case 0:
    case 6:
        return {qmx::kOk, 0x18, 2};
    case 3:
    case 7:
        // Capability codes 5 and 6 lack these two modes; the other codes get them.
        return traceCaps == 5 || traceCaps == 6 ? ModeSetting{kErrOnChip, 0, 0} : ModeSetting{qmx::kOk, 0x1C, 3};
    case 1:
    case 2:
    case 5:
    case 9:
        return {kErrOnChip, 0, 0};
    case 4:
    case 8:
        return {qmx::kOk, 0x0A, 2};
    default:
        return {qmx::kErrArgument, 0, 0};
    }
}

// Spreads the trace settings over four register values, in the order SetTrcCls2OcdData lists the
// registers. With w1 = 0 and w2 = 0x0C040000, the first value is 0x1810: bits 26-27 move to 11-12
// and bit 18 to 4.
std::array<uint32_t, 4> Cls2Registers(const trc::Rm& rm)
{
    const uint32_t w0 = rm[0], w1 = rm[1], w2 = rm[2];
    return {Bit(w1, 16, 31) | ((w2 >> 26) & 3) << 11 | Bit(w2, 18, 4) | Bit(w2, 17, 3), 0, Bit(w2, 28, 20),
            Bit(w1, 1, 12) | Bit(w0, 1, 8) | (w0 & 0xC)};
}

namespace {

// Signed and 64 bits wide, so that a count that falls below zero is still seen as negative before
// it becomes a uint32_t.
struct SignedRun {
    int64_t from, count;
};

// The runs of a copy, refused where a count would be negative or a run would
// leave the work copy of `words` words.
CopyPlan Checked(uint32_t words, SignedRun first, SignedRun second = {0, 0})
{
    for (const SignedRun& run : {first, second}) {
        if (run.count < 0 || run.from + run.count > words) {
            return {kErrPointer, {}};
        }
    }
    return {qmx::kOk,
            {Run{uint32_t(first.from), uint32_t(first.count)}, Run{uint32_t(second.from), uint32_t(second.count)}}};
}

// The word index of a buffer address.
int64_t W(uint32_t address) { return (address / 4) % kBufferWords; }

}  // namespace

// Chooses which words of the work copy hold the trace, oldest first, in at most two runs. It
// touches no hardware, so the pointer and flags must belong to the same moment as the copy.
CopyPlan BufferCopyPlan(const BufferState& s)
{
    const uint32_t p = s.pointer;
    const int64_t t = s.twiceMax;
    if (!s.small) {
        // After a wrap the oldest word is at the pointer: with 64 words and the pointer at word
        // 10, the runs are 10-63 and 0-9. Without the off flag only 0-9 is taken. A copy shorter
        // than the pointer's index, say 64 words against index 80, gives a count of -16 and is
        // refused.
        return s.off ? Checked(s.words, {W(p), int64_t(s.words) - W(p)}, {0, W(p)}) : Checked(s.words, {0, W(p)});
    }
    if (s.off && s.free) {
        if (p > kBuffer + 0xF8) {
            return Checked(s.words, {W(p - 0x100), t});
        }
        // The window runs over the end of the small buffer and goes on at word 0. With t = 64 and
        // 40 words left before the end, the second run takes 24; the max keeps it at zero when the
        // first run already covers t.
        const int64_t from = W((p & 0xFFF) + kBuffer + 0x100), first = int64_t(kSmallBufferWords) - from;
        return Checked(s.words, {from, first}, {0, std::max<int64_t>(t - first, 0)});
    }
    if (s.free) {
        // Takes the 64 words (0x100 bytes) before the pointer, or whatever lies before it when
        // there are not that many.
        return Checked(s.words, p > kBuffer + 0x100 ? SignedRun{W(p - 0x100), 64} : SignedRun{0, W(p)});
    }
    if (s.off) {
        return Checked(s.words, {0, t});
    }
    return Checked(s.words, {0, p > kBuffer + 0xF8 ? t : W(p)});
}

// Modes 6, 7 and 8 stay on chip even when the emulator has external trace.
bool External()
{
    const uint32_t m = trc::ModeNumber(GetRmDataInfo());
    return DurraWithRamMonitor() && m != 6 && m != 7 && m != 8;
}

int32_t GetSetDummyPktBtr1() { return s_bSetDummyPktBtr1; }
void ClrSetDummyPktBtr1() { s_bSetDummyPktBtr1 = 0; }
int32_t GetDummyPktArmed() { return s_bDummyPktArmed; }

uint32_t setTrcDummyDataBTR1()
{
    int32_t running = 0, state = 0, full = 0, flag7 = 0;
    if (uint32_t r = GetTrcFpgaStatInfo(&running, &state, &full, &flag7)) {
        return r;
    }
    const uint32_t w1 = GetRmDataInfo()[1];
    // Nothing is written when the state is 1 with `full` set, or when bit 8 or bit 16 of word 1 is
    // clear. That counts as success, and the cleared flag tells callers that no dummy entry
    // exists.
    if ((state == 1 && full != 0) || (w1 & 0x100) == 0 || (w1 & 0x10000) == 0) {
        s_bSetDummyPktBtr1 = 0;
        return qmx::kOk;
    }
    if (uint32_t r = SetTrcOCDDummyDataBTR1()) {
        return r;
    }
    s_bSetDummyPktBtr1 = 1;
    return qmx::kOk;
}

// Builds a dummy entry from the last recorded one at the start of the buffer, lets the unit send
// it, then removes it and resets the trace again. The recorder must be stopped before the buffer
// is opened, hence the stop and check at both openings.
uint32_t SetTrcOCDDummyDataBTR1()
{
    uint32_t saved = 0, in = 0, last = 0;
    if (uint32_t r = SetTrcOcdStp(1)) {
        return r;
    }
    if (uint32_t r = CheckTrcOcdStop()) {
        return r;
    }
    // Read after the stop and before the opening, because this value is written back twice below.
    if (uint32_t r = ocd::Read(kCtrl, &saved)) {
        return r;
    }
    if (uint32_t r = OpenTrcBuff(saved)) {
        return r;
    }
    if (uint32_t r = ocd::Read(kInPtr, &in)) {
        return r;
    }
    if (uint32_t r = ocd::Read(LastEntryAddress(in), &last)) {
        return r;
    }
    for (auto [reg, value] : {std::pair{kBuffer, DummyEntryWord(last)}, std::pair{kBuffer + 4, 0u},
                              std::pair{kBuffer + 8, 0u}}) {
        if (uint32_t r = ocd::Write(reg, value)) {
            return r;
        }
    }
    uint32_t back = 0;
    if (uint32_t r = ocd::Read(kBuffer, &back)) {
        return r;
    }
    // Clears the word just behind the dummy entry.
    if (uint32_t r = ocd::Write(kBuffer + kEntryBytes, 0)) {
        return r;
    }
    // With the control restored, a reset makes the unit send the entry.
    if (uint32_t r = ocd::Write(kCtrl, saved)) {
        return r;
    }
    if (uint32_t r = SetTrcOcdRst()) {
        return r;
    }
    // The in pointer standing one entry past the buffer start shows that the entry went through.
    // Without this wait, the stop that follows could come too early.
    if (uint32_t r = Poll(kInPtr, [](uint32_t v) { return v == kBuffer + kEntryBytes; })) {
        return r;
    }
    if (uint32_t r = StopAndOpen(saved)) {
        return r;
    }
    // Wipes the first word of the dummy entry before the final reset.
    if (uint32_t r = WriteAndReadBack(kBuffer, 0)) {
        return r;
    }
    if (uint32_t r = ocd::Write(kCtrl, saved)) {
        return r;
    }
    return SetTrcOcdRst();
}

}  // namespace firstgen::trace

namespace firstgen {

using namespace trace;

// A stop value of 0 means restart. On the external path this goes through setTrRst, which also
// enables the FPGA again.
uint32_t setTrStp(uint32_t stop)
{
    if (!External()) {
        return stop == 0 ? SetTrcOcdRst() : SetTrcOcdStp(stop);
    }
    if (stop == 0) {
        return firstgen::setTrRst();
    }
    // Every step runs, so that recording ends even when a wait failed.
    uint32_t result = qmx::kOk;
    // The braced list is evaluated from left to right before the loop starts, so all four calls
    // are made in this order and the loop merely picks the first failure.
    for (uint32_t r : {SetTrcOcdStp(stop), CheckTrcOcdStop(), CheckTrcFpgaStop(), SetTrcFpgaEnable(0)}) {
        if (result == qmx::kOk) {
            result = r;
        }
    }
    return result;
}

uint32_t setTraceModeData(uint32_t mode, uint32_t* bits)
{
    // Asks for the emulator rather than External(), which would judge by the stored mode instead
    // of the `mode` being set.
    const ModeSetting s = TraceModeBits(mode, DurraWithRamMonitor());
    if (s.result != qmx::kOk) {
        return s.result;
    }
    if (uint32_t r = SetTrcFpgaTrcMode(s.fpgaMode)) {
        return r;
    }
    *bits = s.bits;
    return qmx::kOk;
}

uint32_t setTrRst()
{
    if (External()) {
        // The FPGA is enabled before the on-chip unit restarts, the reverse of setTrStp, which
        // disables it last.
        if (uint32_t r = SetTrcFpgaEnable(1)) {
            return r;
        }
    }
    return SetTrcOcdRst();
}

int32_t checkTrcModeInramToExtram() { return MovesIntoTraceMemory(*GetRmOldMode(), External()) ? 1 : 0; }

// Sends the trace settings needed for a run. The FPGA part is sent in any run state, the on-chip
// part and the dummy data only with run state 0. The armed flag is set last, so it stands only for
// dummy data that was really sent.
uint32_t SetTraceForRun()
{
    const bool external = External();
    if (external) {
        if (uint32_t r = SetTrcDurraFpgaData()) {
            return r;
        }
    }
    if (GetMcuRunState() != 0) {
        return qmx::kOk;
    }
    if (uint32_t r = Class2Marked() ? SetTrcCls2OcdData() : SetTrcOcdData()) {
        return r;
    }
    if (!external) {
        return qmx::kOk;
    }
    if (uint32_t r = PROT_TRC_SetDummyData()) {
        return r;
    }
    s_bDummyPktArmed = 1;
    return qmx::kOk;
}

void ClrDummyPktArmed() { s_bDummyPktArmed = 0; }

uint32_t DO_SetORVTRSTP(int32_t stop, int32_t dummy)
{
    if (!External()) {
        return kErrOnChip;
    }
    // A restart empties the trace memory first, so old records do not mix with new ones. The clear
    // flag is dropped only after both steps succeeded.
    if (stop == 0) {
        if (uint32_t r = ClrTrcMemData()) {
            return r;
        }
        if (uint32_t r = setTrRst()) {
            return r;
        }
        ClrTraceDataClrFlg();
        return qmx::kOk;
    }
    if (stop != 1 && stop != 3) {
        return qmx::kErrArgument;
    }
    // The dummy entry is written only for a stopped target, on request, and with bit 22 of the
    // trace info clear. Its exchange ends with a trace reset, so the actual stop has to come after
    // it.
    if (GetMcuRunState() == 0 && dummy == 1 && (getTraceInfo() & 0x400000) == 0) {
        if (uint32_t r = setTrcDummyDataBTR1()) {
            return r;
        }
    }
    return setTrStp(uint32_t(stop));
}

// Stops the external trace once one of the selected combination events has matched. *stopped
// becomes 1 only after the stop succeeded; on the other paths, failures included, it stays 0.
uint32_t StopDurraTrc(uint8_t emulatorStatus, int32_t* stopped)
{
    *stopped = 0;
    if (!External() || (emulatorStatus & 1) == 0 || (GetEvTrgInfo()->dwTrgEvSel & 3) != 1) {
        return qmx::kOk;
    }
    const QMXORV_COMB_TRC* comb = GetEvCombTrcInfo();
    bool fired = false;
    uint32_t matched = 0;
    if (comb->dwExecEv2 != 0) {
        if (uint32_t r = GetEvExecPcCompInfo(&matched)) {
            return r;
        }
        fired = (matched & comb->dwExecEv2) != 0;
    }
    // Operand events are asked for only if no execution event matched, which saves an exchange.
    if (!fired && comb->dwOpcEv2 != 0) {
        if (uint32_t r = GetEvOpcCompInfo(&matched)) {
            return r;
        }
        fired = (matched & comb->dwOpcEv2) != 0;
    }
    if (!fired) {
        return qmx::kOk;
    }
    if (uint32_t r = DO_SetORVTRSTP(1, 0)) {
        return r;
    }
    *stopped = 1;
    return qmx::kOk;
}

uint32_t clrORVCls3RD()
{
    uint32_t stop = 0;
    if (uint32_t r = ocd::Read(kStop, &stop)) {
        return r;
    }
    // Remembers the state on entry: a running trace is stopped for the clearing and restarted
    // afterwards, a stopped one stays stopped.
    const bool running = stop == 0;
    if (running) {
        if (uint32_t r = setTrStp(1)) {
            return r;
        }
    }
    if (DurraWithRamMonitor()) {
        if (uint32_t r = ClrTrcFpgaBuf()) {
            return r;
        }
        // The first clear after start-up covers the whole memory.
        if (uint32_t r = ClrTrcFpgaMem(s_bUsedTrace == 1 ? uint16_t(GetDurraTrcMemSize()) : 0)) {
            return r;
        }
        // Set after the clear succeeded, so a failed first clear is repeated over the whole
        // memory.
        s_bUsedTrace = 1;
    }
    if (uint32_t r = ClrTrcOcdMemCls3()) {
        return r;
    }
    return running ? setTrRst() : qmx::kOk;
}

uint32_t chkORVCls2RMArg(const QMXORV_RM_DATA* rm)
{
    return Cls2ModeCheck(rm->word[0] >> 24, rm->word[2], ocd::PerfCounterCount() == 0);
}

// Wider than Class2Marked(): a unit without performance counters also counts as class 2.
bool TraceClass2() { return Class2Marked() || ocd::PerfCounterCount() == 0; }

uint32_t DO_SetORVCls2RM(const QMXORV_RM_DATA* rm)
{
    const uint32_t mode = rm->word[0] >> 24;
    // The mode is judged before RunOperation, so a refused one causes no traffic and leaves the
    // stored mode alone.
    const ModeSetting s = Cls2ModeBits(mode, (Caps() >> 16) & 7);
    if (s.result != qmx::kOk) {
        return s.result;
    }
    return RunOperation([&]() -> uint32_t {
        if (uint32_t r = SetTrcFpgaTrcMode(s.fpgaMode)) {
            return r;
        }
        // Must precede SetTrcCls2OcdData, which builds its registers from the stored settings.
        // Mode 3 is stored as 0x0300001C.
        SetRmModeData(mode << 24 | s.bits);
        return SetTrcCls2OcdData();
    });
}

uint32_t SetTrcCls2OcdData()
{
    const std::array<uint32_t, 4> values = Cls2Registers(GetRmDataInfo());
    ocd::Batch batch;
    // The order matches the values of Cls2Registers, with the control register last.
    const uint32_t regs[4] = {kStatus, kStop, kCls2Word2, kCtrl};
    for (size_t i = 0; i < 4; ++i) {
        batch.Add(regs[i], values[i]);
    }
    return batch.Send();
}

uint32_t ClrTrcOcdMemCls2()
{
    uint32_t c = 0;
    if (uint32_t r = ocd::Read(kCtrl, &c)) {
        return r;
    }
    c &= ~kOffState;
    // Hold is set while the out pointer moves back to the buffer start, then released. The off
    // state is masked out of c and stays cleared.
    for (auto [reg, value] : {std::pair{kCtrl, c | kHold}, std::pair{kOutPtr, kBuffer}, std::pair{kCtrl, c}}) {
        if (uint32_t r = ocd::Write(reg, value)) {
            return r;
        }
    }
    return qmx::kOk;
}

// Copies the trace buffer while it is held, releases it, and arranges the words oldest first in
// `destination`. The pointer is read under the same hold as the data, so the two agree.
uint32_t GetAllTrcBuffDataTrbf(uint32_t* destination, uint32_t words)
{
    uint32_t c = 0, pointer = 0;
    if (uint32_t r = ocd::Read(kCtrl, &c)) {
        return r;
    }
    c &= ~kOffState;
    if (uint32_t r = ocd::Write(kCtrl, c | kHold)) {
        return r;
    }
    if (uint32_t r = ocd::Read(kOutPtr, &pointer)) {
        return r;
    }
    const bool small = Cls2SmallBuffer();
    // A small buffer is read whole even if the caller wants fewer words, because the plan may
    // start anywhere in it; the copy loop enforces the caller's limit.
    const uint32_t n = small ? kSmallBufferWords : std::min(words, kBufferWords);
    std::vector<uint32_t> work(n);
    if (uint32_t r = ocd::ReadWords(kBuffer, n, work.data())) {
        return r;
    }
    if (uint32_t r = Class2Marked() ? ocd::Write(kBuffer, 0) : WriteAndReadBack(kBuffer, 0)) {
        return r;
    }
    if (uint32_t r = ocd::Write(kCtrl, c)) {
        return r;
    }
    // Planned after the control was written back, so a refused pointer does not leave the buffer
    // held. The destination is then still untouched.
    const CopyPlan plan = BufferCopyPlan(
        {small, GetTrcOffSwFlg() == 1, GetTrcFreeMode() == 1, pointer, 2 * GetTrcCycMaxCls2(), n});
    if (plan.result != qmx::kOk) {
        return plan.result;
    }
    // Oldest first; what the plan does not fill reads as empty.
    uint32_t at = 0;
    for (const Run& run : plan.runs) {
        for (uint32_t k = 0; k < run.count && at < words; ++k) {
            destination[at++] = work[run.from + k];
        }
    }
    std::fill(destination + at, destination + words, 0u);
    return qmx::kOk;
}

// Makes the in and out pointers equal and waits until the unit is no longer busy. Pointers that
// already agree need no write at all.
uint32_t ClrTOIBit()
{
    uint32_t in = 0, out = 0, saved = 0;
    if (uint32_t r = ocd::Read(kInPtr, &in)) {
        return r;
    }
    if (uint32_t r = ocd::Read(kOutPtr, &out)) {
        return r;
    }
    if (in == out) {
        return qmx::kOk;
    }
    if (uint32_t r = ocd::Read(kCtrl, &saved)) {
        return r;
    }
    if (uint32_t r = OpenTrcBuff(saved)) {
        return r;
    }
    if (uint32_t r = ocd::Write(kInPtr, out)) {
        return r;
    }
    if (uint32_t r = ocd::Read(kInPtr, &in)) {
        return r;
    }
    // The unit may hold another value than the one written. The out pointer then follows the in
    // pointer, so both still end up equal.
    if (in != out) {
        if (uint32_t r = ocd::Write(kOutPtr, in)) {
            return r;
        }
    }
    if (uint32_t r = ocd::Write(kCtrl, saved)) {
        return r;
    }
    return Poll(kStatus, [](uint32_t v) { return (v & kBusy) == 0; });
}

}  // namespace firstgen
