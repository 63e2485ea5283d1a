/*
 * Turns a nine-word trace mode record into values for the on-chip trace registers and sends them
 * to the target. The record lives in s_rm: DO_SetORVRM stores a host's mode and clock words,
 * SetTrace swaps the mode word for the length of a run's setup, and SetTrcOcdData builds the
 * registers from whatever s_rm holds at that moment. The kept words therefore have to be in place
 * before any register write. The first version branches to firstgen helpers, because it can also
 * record into the emulator's own memory.
 */
#include "debug/TrcSet.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/FirstGenServices.h"
#include "base/QmxResult.h"
#include "base/Shims.h"
#include "link/ProtCommon.h"
#include "debug/OcdReg.h"
#include "debug/TrcFpga.h"
#include "debug/TrcFpgaReg.h"
#include "mcu/McuMode.h"
#include "mcu/McuRecords.h"
#include "mcu/RunState.h"
#include "memory/SfrReg.h"

namespace trc {

// Word 0 carries the mode number in its top byte, words 1 and 2 are options, word 3 goes to
// kTrc818, words 4 and 5 are the data range, 6 and 7 the trace range, and word 8 is the memory
// size code. Code 2 stands for 32 MB in getTrcMemByteSize.
Rm DefaultRm() { return {0, 0, 0, 1, 0xFE000000, 0xFFFFFFFF, 0, 0xFFFFFFFF, 2}; }

// The bits end up in the low part of record word 0, where Ctrl800 reads bit 0 and BufCtrl810 reads
// bits 1 to 3. Modes 0 to 5 take the default and add no bits.
ModeBits ModeTable(uint32_t mode)
{
    // Mode 7 gives 1 << 4 | 3 << 2 | 0 << 1 | 1, which is 0x1D.
    auto bits = [](uint32_t a, uint32_t b, uint32_t c, uint32_t e) { return a << 4 | b << 2 | c << 1 | e; };
    switch (mode) {
    case 6:
        return {bits(1, 2, 0, 0), 2};
    case 7:
        return {bits(1, 3, 0, 1), 3};
    case 8:
        return {bits(0, 2, 1, 0), 2};
    case 9:
        return {bits(1, 0, 1, 1), 0};
    default:
        return {0, 0};
    }
}

namespace {
// Bits first..first+count-1 of v moved to bit `to`.
uint32_t Move(uint32_t v, uint32_t first, uint32_t count, uint32_t to)
{
    // The count has to stay below 32, as the mask shift is undefined from there on. Move(0x3000,
    // 12, 4, 24) isolates 3 and returns 0x03000000.
    return ((v >> first) & ((1u << count) - 1)) << to;
}
}  // namespace

// Gathers scattered option bits into one register value; the target fields do not overlap, so OR
// is enough. Bits 14 and 15 stay 0 unless layout field 12 is 1.
uint32_t Ctrl800(const Rm& rm, const RegContext& c)
{
    const uint32_t o1 = rm[1], o2 = rm[2];
    return Move(o1, 16, 1, 31) | Move(o1, 12, 4, 24) | Move(o2, 23, 3, 17) | Move(o1, 9, 1, 16) |
           (c.field12 ? Move(o2, 29, 2, 14) : 0) | Move(o2, 22, 1, 13) | Move(o2, 19, 3, 8) | Move(o2, 17, 2, 3) |
           Move(rm[0], 0, 1, 1) | Move(o1, 8, 1, 0);
}

uint32_t Reg808(const Rm& rm, const RegContext& c)
{
    const uint32_t o2 = rm[2];
    return Move(o2, 15, 1, 24) | Move(o2, 14, 1, 16) | Move(o2, 9, 5, 0) | (c.field24 ? Move(o2, 31, 1, 5) : 0);
}

uint32_t Reg820(const Rm& rm, const RegContext& c)
{
    // With word 2 at 3, bit 1 lands in bit 0 and the result is 1; an fpuKind of 2 also lifts bit 0
    // to bit 8 and gives 0x101.
    return Move(rm[2], 1, 8, 0) | (c.fpuKind == 2 ? Move(rm[2], 0, 1, 8) : 0);
}

uint32_t BufCtrl810(const Rm& rm, const RegContext& c)
{
    // Bits 4 to 7 of word 1 are the divider code that ClockWord chose. They go to bits 16 to 19,
    // the same place OpenTrcBuff fills.
    const uint32_t o1 = rm[1];
    return Move(o1, 4, 4, 16) | Move(o1, 1, 1, 12) | Move(rm[0], 1, 1, 8) | (c.watermarkOn & 1) << 7 |
           Move(rm[2], 0, 1, 5) | Move(rm[0], 2, 2, 2) | Move(o1, 0, 1, 0);
}

namespace {
uint32_t ChkRanges(const Rm& rm, uint32_t addressLimit)
{
    // Start and end may be equal; only a reversed range is refused.
    if (rm[4] > rm[5]) {
        return kErrRange1;
    }
    // Besides the order, the start may not lie above 0xFFFFFF00 and the end has to be at least
    // 0xFF.
    if (rm[6] > rm[7] || rm[7] > addressLimit || rm[6] > 0xFFFFFF00 || rm[7] <= 0xFE) {
        return kErrRange2;
    }
    // The signed compare refuses size codes with the top bit set; codes 0 to 7 and modes 0 to 9
    // pass.
    if (int32_t(rm[8]) < 0 || int32_t(rm[8]) > 7 || ModeNumber(rm) > 9) {
        return qmx::kErrArgument;
    }
    return qmx::kOk;
}
}  // namespace

uint32_t ChkORVRMArg(const Rm& rm, uint32_t addressLimit, bool field11)
{
    if (uint32_t r = ChkRanges(rm, addressLimit)) {
        return r;
    }
    // Word 3 is only written to the target when layout field 11 is 1, so it is only checked then.
    // Of its low three bits the values 0, 1 and 5 pass.
    if (field11 && ((rm[3] & 2) != 0 || ((rm[3] & 4) != 0 && (rm[3] & 1) == 0))) {
        return qmx::kErrArgument;
    }
    return qmx::kOk;
}

uint32_t ChkORVRMArgFirstGen(const Rm& rm, uint32_t addressLimit, bool field11, bool durraMemory)
{
    if (uint32_t r = ChkRanges(rm, addressLimit)) {
        return r;
    }
    // The order decides which refusal the host sees: ranges first, then missing trace memory, then
    // the option bits.
    const uint32_t m = ModeNumber(rm), w3 = rm[3];
    if (NeedsTraceMemory(m) && !durraMemory) {
        return kErrNoTraceMemory;
    }
    // Here the low three bits of word 3 may be 0, 1, 2 or 5, so unlike in ChkORVRMArg bit 1 may
    // stand alone.
    if (field11 && ((w3 & 3) == 3 || ((w3 & 4) != 0 && ((w3 & 1) == 0 || (w3 & 2) != 0)))) {
        return qmx::kErrArgument;
    }
    if (durraMemory && (w3 & 2) != 0 && (m == 1 || m == 3 || m == 5 || m == 9)) {
        return kErrNoStop;
    }
    return qmx::kOk;
}

uint32_t RunMode(uint32_t mode, uint32_t breakTrace, bool durraMemory)
{
    if (breakTrace != 0) {
        return mode;
    }
    // Mode 3 becomes 1 with the emulator's trace memory and 6 without it. Mode 7 becomes 6 in both
    // cases.
    if (durraMemory && (mode == 2 || mode == 3)) {
        return mode - 2;
    }
    return mode == 2 || mode == 3 || mode == 7 ? 6 : mode;
}

uint32_t getTrcMemByteSize(int32_t code)
{
    // Each code from 1 to 7 halves the size, from 64 MB at 1 down to 1 MB at 7. Code 0 and values
    // outside the range mean 128 MB.
    return code >= 1 && code <= 7 ? (64u << 20) >> (code - 1) : 128u << 20;
}

}  // namespace trc

namespace {

trc::Rm s_rm = trc::DefaultRm();
RmOldMode s_old{0, 0};
int32_t s_wmOn = 0;
uint32_t s_wmValue = 0;
int32_t s_needHotplug = 0;
// These are size codes, not bytes. The second one holds the code that SetClrTrcMemSize last
// copied.
uint16_t s_memSize = 2, s_memSizeBeforeRun = 2;
std::array<uint16_t, 6> s_kinds{};
float s_trcClock = 0.0f;

constexpr std::array<uint16_t, 6> kKindsPlain{0, 0x1000, 0x2000, 0x4000, 0x6000, 0x8000};
constexpr std::array<uint16_t, 6> kKindsPacked{0, 0x1000, 0x2000, 0x3000, 0x4000, 0x5000};

uint32_t Dbg(uint32_t offset) { return mcu::Le32(GetDbgDataORV().data(), offset); }
uint32_t Format(const trc::Rm& rm) { return (rm[1] >> 12) & 0xF; }

// The trace mode word of m: sends the emulator's trace mode byte.
uint32_t setTraceModeData(uint32_t m, uint32_t* word)
{
    if constexpr (qmx::kFirstVersion) {
        uint32_t bits = 0;
        if (uint32_t r = firstgen::setTraceModeData(m, &bits)) {
            return r;
        }
        *word = m << 24 | bits;
        return qmx::kOk;
    }
    // The word is written only after the emulator has taken the mode byte, so a failed send leaves
    // the caller's value alone. Mode 7 yields 0x0700001D.
    const trc::ModeBits bits = trc::ModeTable(m);
    if (uint32_t r = SetTrcFpgaTrcMode(bits.byte)) {
        return r;
    }
    *word = m << 24 | bits.bits;
    return qmx::kOk;
}

// Picks the divider code from the main clock: the faster the clock, the higher the code. The
// higher of requested and derived code wins, but never above the divider read from the target.
// With a clock value of 80, x is 1.25 and the candidate 3; a request of 1 and a divider of 2 then
// give 2.
uint32_t CheckTrcClkFrq(uint32_t requested, uint32_t* code)
{
    // For clock values of 12.5 or less x is at least 8, no branch applies and the request stands.
    const float x = 100.0f / mcu::LeF32(GetMcuInfoDataORV().data(), mcu::info::kMainClock);
    uint32_t candidate = requested;
    if (x < 0.5f) {
        candidate = 5;
    } else if (x < 1) {
        candidate = 4;
    } else if (x < 2) {
        candidate = 3;
    } else if (x < 4) {
        candidate = 2;
    } else if (x < 8) {
        candidate = 1;
    }
    uint32_t divider = 0;
    if (uint32_t r = GetMcuSckcrIckVal(&divider)) {
        return r;
    }
    *code = std::min(std::max(requested, candidate), divider);
    return qmx::kOk;
}

}  // namespace

// Replaces bits 4 to 7 of option word 1 with the code to use. The input comes by value, so callers
// may pass the same kept word as output; the code of an earlier call then counts as the request.
// On failure the output is not written.
uint32_t ClockWord(uint32_t word1, uint32_t* out)
{
    const uint32_t w = word1 & ~0xF0u;
    // Field 13 selects the rule: 1 means a fixed code, 0 for clock kind 6 and 1 otherwise; 0 means
    // the code is worked out from the clocks; other values leave the code at 0.
    switch (ocd::FwField(13)) {
    case 1:
        *out = mcu::Le32(GetMcuInfoDataORV().data(), mcu::info::kClockKind) == 6 ? w : w | 0x10;
        return qmx::kOk;
    case 0: {
        uint32_t code = 0;
        if (uint32_t r = CheckTrcClkFrq((word1 >> 4) & 0xF, &code)) {
            return r;
        }
        *out = w | code << 4;
        return qmx::kOk;
    }
    default:
        *out = w;
        return qmx::kOk;
    }
}

namespace {

void setTrcDataWidthCtrlInfo(const trc::Rm& rm)
{
    uint32_t size = rm[8];
    // Format 1 without external trace moves to the next code, which is half the memory: code 2
    // becomes 3, so 32 MB become 16 MB. The cap keeps the code within 0 to 7.
    if (Dbg(mcu::dbg::kExtTrace) == 0 && Format(rm) == 1) {
        size = std::min<uint32_t>(size + 1, 7);
    }
    s_memSize = uint16_t(size);
    s_kinds = Format(rm) == 0 ? kKindsPlain : kKindsPacked;
}

trc::RegContext Context()
{
    trc::RegContext c;
    c.field12 = ocd::FwField(12) == 1;
    c.field24 = ocd::FwField(24) != 0;
    c.fpuKind = ocd::FpuKind();
    // The first version's trace unit has no watermark.
    c.watermarkOn = qmx::kFirstVersion ? 0 : uint32_t(s_wmOn);
    return c;
}

}  // namespace

const trc::Rm& GetRmDataInfo() { return s_rm; }
void KeepRmData(const trc::Rm& rm)
{
    s_rm = rm;
    if constexpr (qmx::kFirstVersion) {
        // The first version keeps word 1 whole: its bits 8 and 16 arm the
        // dummy branch packet of a stop.
        s_rm[2] &= ~0x8000u;
        return;
    }
    // Bits outside the masks are dropped, so the register builders see them as 0 for a record kept
    // this way.
    s_rm[2] &= 0x7C0711FF;
    s_rm[1] &= 0x0000F1F1;
}
void SetRmDataInfo(const trc::Rm& rm) { s_rm = rm; }
void SetRmModeData(uint32_t word) { s_rm[0] = word; }
void SetRmInitialData(uint32_t word) { s_rm[1] = word; }
// Takes the mode from the record as it stands, so it has to run before a new mode word is stored.
void setRmOldMode() { s_old = {1, trc::ModeNumber(s_rm)}; }
const RmOldMode* GetRmOldMode() { return &s_old; }

// Stores only words 0 and 1 of the argument. SetTrcOcdData reads the other words from the kept
// record, so KeepRmData or SetRmDataInfo has to put them there beforehand.
uint32_t DO_SetORVRM(const trc::Rm& rm)
{
    if constexpr (qmx::kFirstVersion) {
        if (trc::NeedsTraceMemory(trc::ModeNumber(rm)) && !firstgen::DurraWithRamMonitor()) {
            return trc::kErrNoTraceMemory;
        }
    }
    return RunOperation([&]() -> uint32_t {
        uint32_t word = 0;
        if (uint32_t r = setTraceModeData(trc::ModeNumber(rm), &word)) {
            return r;
        }
        s_rm[0] = word;
        if (uint32_t r = ClockWord(rm[1], &s_rm[1])) {
            return r;
        }
        setTrcDataWidthCtrlInfo(rm);
        // On a confirmed hot plug the target is left alone; the mode is kept and the flag records
        // that the setup is still due.
        if (IsConfirmedHotPlug()) {
            s_needHotplug = 1;
            return qmx::kOk;
        }
        if constexpr (qmx::kFirstVersion) {
            // GetTrcInramMode looks at the kept mode, which is why the mode word is stored before
            // this point.
            if (GetTrcInramMode() == 0) {
                if (uint32_t r = SetTrcDurraFpgaData()) {
                    return r;
                }
            }
        }
        if (GetMcuRunState() == 0) {
            if (uint32_t r = SetTrcOcdData()) {
                return r;
            }
        }
        if constexpr (qmx::kFirstVersion) {
            if (firstgen::checkTrcModeInramToExtram() == 1) {
                return firstgen::ResetForTraceMemory();
            }
        }
        return qmx::kOk;
    });
}

uint32_t DO_SetORVTRSTP(QMXENM_TRSTP trstp)
{
    if constexpr (qmx::kFirstVersion) {
        // A host's stop leaves the dummy branch packet that completes the last one.
        return RunOperation([trstp]() { return firstgen::DO_SetORVTRSTP(int32_t(trstp), 1); });
    } else {
        (void)trstp;
        return RunOperation([]() { return trc::kErrNoStop; });
    }
}

uint32_t DO_SetORVWM(int32_t on, uint32_t value)
{
    // Nothing is sent here; both values take effect with the next SetTrcOcdData.
    s_wmOn = on;
    s_wmValue = value;
    return qmx::kOk;
}

uint32_t DO_GetORVWM(int32_t* on, uint32_t* value)
{
    *on = s_wmOn;
    *value = s_wmValue;
    return qmx::kOk;
}

uint32_t SetTrcOcdData()
{
    int32_t on = 0;
    uint32_t value = 0;
    DO_GetORVWM(&on, &value);
    const trc::RegContext c = Context();
    ocd::Batch batch;
    // The stop goes in first and is lifted by the last entry, so the registers between them change
    // while the trace is halted.
    batch.Add(ocd::kTrcStop, 1);
    batch.Add(ocd::kTrcBufCtrl, trc::BufCtrl810(s_rm, c));
    batch.Add(ocd::kTrcCtrl, 1);
    batch.Add(ocd::kTrcCtrl, 0x80000001);
    batch.Add(ocd::kTrc808, trc::Reg808(s_rm, c));
    batch.Add(ocd::kTrc820, trc::Reg820(s_rm, c));
    if constexpr (qmx::kFirstVersion) {
        batch.Add(ocd::kTrcDataStart, s_rm[4]);
        batch.Add(ocd::kTrcDataEnd, s_rm[5]);
    }
    batch.Add(ocd::kTrcRangeStart, s_rm[6]);
    batch.Add(ocd::kTrcRangeEnd, s_rm[7]);
    if (ocd::FwField(11) == 1) {
        // Bit 2 of word 3 is passed on only for FPU kind 2.
        batch.Add(ocd::kTrc818, ocd::FpuKind() == 2 ? s_rm[3] : s_rm[3] & ~4u);
    }
    batch.Add(ocd::kTrcCtrl, trc::Ctrl800(s_rm, c));
    if constexpr (!qmx::kFirstVersion) {
        // The count sits above four low bits: the largest watermark, 510, becomes 0x1FE0.
        batch.Add(ocd::kTrcWatermark, value << 4);
    }
    batch.Add(ocd::kTrcStop, 0);
    return batch.Send();
}

// Sets the trace up for a run, which may record in another mode than the one chosen. Both modes
// are sent, the chosen one first, so that its word is known and the emulator ends up with the
// run's mode.
uint32_t SetTrace(uint32_t mode)
{
    const uint32_t m = trc::ModeNumber(s_rm);
    bool durraMemory = false;
    if constexpr (qmx::kFirstVersion) {
        durraMemory = firstgen::DurraWithRamMonitor();
    }
    const uint32_t m2 = trc::RunMode(m, mode, durraMemory);
    uint32_t saved = 0, word = 0;
    if (uint32_t r = setTraceModeData(m, &saved)) {
        return r;
    }
    if (uint32_t r = setTraceModeData(m2, &word)) {
        return r;
    }
    s_rm[0] = word;
    if (uint32_t r = ClockWord(s_rm[1], &s_rm[1])) {
        return r;
    }
    if constexpr (qmx::kFirstVersion) {
        if (uint32_t r = firstgen::SetTraceForRun()) {
            return r;
        }
    } else if (GetMcuRunState() == 0 && ocd::FwField(8) == 0) {
        if (uint32_t r = SetTrcOcdData()) {
            return r;
        }
    }
    // Puts the chosen mode back once the registers are written, since they are built from word 0.
    // Without break trace, mode 7 runs with 0x06000018 and returns to 0x0700001D.
    if (mode == 0) {
        s_rm[0] = saved;
    }
    return qmx::kOk;
}

// Brings the trace unit to rest with single writes in a fixed order and gives up at the first one
// that fails, leaving later registers as they were.
uint32_t ClrTrcOCDReg()
{
    for (uint32_t reg : {ocd::kTrcExec1, ocd::kTrcOpc1, ocd::kTrcExec2, ocd::kTrcOpc2, ocd::kTrcOpc3, ocd::kTrgSel}) {
        if (uint32_t r = ocd::Write(reg, 0)) {
            return r;
        }
    }
    using Writes = std::vector<std::pair<uint32_t, uint32_t>>;
    Writes first{{ocd::kTrcStop, 1u}, {ocd::kTrcCtrl, 0x00030001u}, {ocd::kTrcCtrl, 0x80030001u},
                 {ocd::kTrc808, 0u}, {ocd::kTrc820, 0u}};
    if constexpr (qmx::kFirstVersion) {
        first.insert(first.end(), {{ocd::kTrcDataStart, 0xFE000000u}, {ocd::kTrcDataEnd, 0xFFFFFFFFu}});
    }
    first.insert(first.end(), {{ocd::kTrcRangeStart, 0u}, {ocd::kTrcRangeEnd, 0xFFFFFFFFu}});
    for (auto [reg, value] : first) {
        if (uint32_t r = ocd::Write(reg, value)) {
            return r;
        }
    }
    if (ocd::FwField(11) == 1) {
        if (uint32_t r = ocd::Write(ocd::kTrc818, 1)) {
            return r;
        }
    }
    uint32_t buf = 0;
    if (uint32_t r = ocd::Read(ocd::kTrcBufCtrl, &buf)) {
        return r;
    }
    // Keeps the other buffer control bits, drops bit 5 and raises bit 12, as OpenTrcBuff does,
    // while the window is set to 0. The register is zeroed only after that.
    Writes last{{ocd::kTrcBufCtrl, (buf & ~0x20u) | 0x1000u}, {ocd::kTrcWindow, 0u}};
    if constexpr (!qmx::kFirstVersion) {
        last.push_back({ocd::kTrcWatermark, 0u});
    }
    last.insert(last.end(), {{ocd::kTrcBufCtrl, 0u}, {ocd::kTrcCtrl, 0x00030000u}, {ocd::kTrcStop, 0u}});
    for (auto [reg, value] : last) {
        if (uint32_t r = ocd::Write(reg, value)) {
            return r;
        }
    }
    return qmx::kOk;
}

uint32_t ClrTrcReg()
{
    if (uint32_t r = ClrTrcOCDReg()) {
        return r;
    }
    if (uint32_t r = setTrRst()) {
        return r;
    }
    if constexpr (qmx::kFirstVersion) {
        if (firstgen::DurraWithRamMonitor()) {
            return ClrTrcFpgaReg();
        }
    }
    return qmx::kOk;
}

uint32_t SetTrcOcdRst() { return ocd::Write(ocd::kTrcStop, 0); }
uint32_t SetTrcOcdStp(QMXENM_TRSTP stp) { return ocd::Write(ocd::kTrcStop, stp); }
uint32_t setTrStp(QMXENM_TRSTP stp)
{
    if constexpr (qmx::kFirstVersion) {
        return firstgen::setTrStp(stp);
    }
    // Start and stop share one register, so a stop kind of 0 is the release.
    return stp != 0 ? SetTrcOcdStp(stp) : SetTrcOcdRst();
}
uint32_t setTrRst()
{
    if constexpr (qmx::kFirstVersion) {
        return firstgen::setTrRst();
    }
    return SetTrcOcdRst();
}

uint32_t CheckTrcOcdStop()
{
    uint32_t value = 0;
    if (uint32_t r = ocd::Read(ocd::kTrcCtrl, &value)) {
        return r;
    }
    // One read comes first, then up to kBusyPolls more with a pause before each, so a unit that is
    // already idle costs no wait.
    for (uint32_t poll = 0; (value & 0x20) != 0 && poll < trc::kBusyPolls; ++poll) {
        Sleep(1);
        if (uint32_t r = ocd::Read(ocd::kTrcCtrl, &value)) {
            return r;
        }
    }
    if ((value & 0x20) == 0) {
        return qmx::kOk;
    }
    if constexpr (qmx::kFirstVersion) {
        // Input and output pointers apart keep the unit busy: bring them together.
        if (uint32_t r = firstgen::ClrTOIBit()) {
            return r;
        }
    }
    return trc::kErrBusy;
}

uint32_t OpenTrcBuff(uint32_t value)
{
    uint32_t divider = 0;
    if (uint32_t r = GetMcuSckcrIckVal(&divider)) {
        return r;
    }
    // Only bit 12 and the divider field in bits 16 to 19 change. A value of 0x30084 with divider 1
    // becomes 0x11084.
    return ocd::Write(ocd::kTrcBufCtrl, (value & ~0xF1000u) | divider << 16 | 0x1000);
}

uint32_t GetTrcInramMode()
{
    if constexpr (qmx::kFirstVersion) {
        // A Durra of board 1 takes trace into its own memory, except in the
        // modes that keep it on chip.
        const uint32_t m = trc::ModeNumber(s_rm);
        return firstgen::DurraWithRamMonitor() && m != 6 && m != 7 && m != 8 ? 0 : 1;
    }
    return 1;
}
uint32_t GetTrcFreeMode()
{
    const uint32_t m = trc::ModeNumber(s_rm);
    return m == 4 || m == 5 || m == 8 ? 1 : 0;
}
uint32_t GetDurraTrcMemSize() { return s_memSize; }
void SetClrTrcMemSize() { s_memSizeBeforeRun = s_memSize; }
void SetNeedTrcDurraFpgaHotplug(int32_t flag) { s_needHotplug = flag; }
int32_t GetNeedTrcDurraFpgaHotplug() { return s_needHotplug; }

float GetTRCLKCalc(uint32_t count)
{
    // A count of 0 would divide by zero and gives 0 instead. A count of 100 gives about 85.75.
    s_trcClock = count == 0 ? 0.0f : float(1000.0 * (1.0 / (count * 7.58 / 65.0)));
    return s_trcClock;
}

const std::array<uint16_t, 6>& GetTrcKindCodes() { return s_kinds; }

void InitQmxIfOrvData_Tra()
{
    s_rm = trc::DefaultRm();
    s_old = {0, 0};
}

// Resets the settings beside the record; the record itself and the previous mode belong to
// InitQmxIfOrvData_Tra. The hot-plug flag is changed by neither.
void InitQmxCmdOrvData_Tra()
{
    s_trcClock = 0.0f;
    s_memSize = s_memSizeBeforeRun = 2;
    s_kinds = kKindsPlain;
    s_wmOn = 0;
    s_wmValue = 0;
}

uint32_t StopDurraTrc(uint32_t* emulatorPart, int32_t* stopped)
{
    if constexpr (qmx::kFirstVersion) {
        return firstgen::StopDurraTrc(uint8_t(emulatorPart[4]), stopped);
    }
    *stopped = 0;
    return qmx::kOk;
}
