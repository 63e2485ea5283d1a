/*
 * Runs coverage measurement by stopping trace recording, changing or reading the FPGA, then
 * restarting what was stopped. The public set, get and clear calls check the debug setting, the
 * run state where the emulator is touched, and the arguments, then hand over to DO_ functions that
 * do the hardware steps inside RunOperation. Mode and block settings are kept in static copies,
 * updated after the hardware accepted them, so that they can be written again later. Lost and
 * reset reports gather in two sticky flags, which a block read turns into its result code and a
 * data clear zeroes.
 */
#include "firstgen/Coverage.h"

#include <algorithm>
#include <vector>

#include "base/FirstGenRunServices.h"
#include "base/QmxResult.h"
#include "link/ProtCommon.h"
#include "mcu/McuRecords.h"
#include "mcu/RunState.h"
#include "memory/ExtFlash.h"
#include "debug/CvFpga.h"
#include "debug/EvOps.h"
#include "debug/EvState.h"
#include "debug/OcdReg.h"
#include "debug/TrcFpga.h"
#include "debug/TrcFpgaReg.h"
#include "debug/TrcSet.h"

namespace firstgen {

namespace {

// Each coverage block owns 0x400000 / 512 = 8192 consecutive memory blocks, so the data of block 1
// starts at memory block 8192.
constexpr uint32_t kBlocks = 4, kWordsPerMemBlock = 512, kMemBlocksPerBlock = kCoverageBlockSize / kWordsPerMemBlock;
constexpr uint32_t kStopWaitMs = 100;
constexpr uint32_t kOcdTraceCtrl = 0x84810;
constexpr uint32_t kTriggerSelector = 7;

// The all-zero start state is itself a valid setting: kind 0, third word 0, and no block enabled.
QMXORV_CVM_DATA s_CoverageMode_ORV{};
QMXORV_CVB_DATA s_Cvb_ORV{};
int32_t s_bCoverageLostFlag = 0;
int32_t s_bCoverageResetFlag = 0;

bool Masked(uint32_t mask, uint32_t block) { return ((mask >> block) & 1) != 0; }

}  // namespace

// The flags are only set here, not cleared, so a report seen during one operation still reaches a
// later block read. When the first access fails, the second report is not fetched.
uint32_t CollectCoverageFlags()
{
    int32_t reset = 0;
    if (uint32_t r = GetFpgaCvctl_Tmp2(&reset)) {
        return r;
    }
    if (reset != 0) {
        s_bCoverageResetFlag = 1;
    }
    int32_t lost = 0;
    if (uint32_t r = GetFpgaLost_dOrTrerrOrTmp(&lost)) {
        return r;
    }
    if (lost != 0) {
        s_bCoverageLostFlag = 1;
    }
    return qmx::kOk;
}

namespace {

// Stops trace recording and gives the FPGA time to settle.
uint32_t StopRecording()
{
    if (uint32_t r = SetTrcFpgaEnable(0)) {
        return r;
    }
    COM_WaitMs(kStopWaitMs);
    return qmx::kOk;
}

// Notes whether coverage is on, switches it off and collects the flags.
uint32_t CoverageOff(int32_t* wasOn)
{
    // The enable must be read before it is cleared, because the restart later decides by wasOn.
    if (uint32_t r = GetFpgaCven(wasOn)) {
        return r;
    }
    if (uint32_t r = SetFpgaCvEnable(0)) {
        return r;
    }
    return CollectCoverageFlags();
}

uint32_t CoverageAgain(int32_t wasOn) { return wasOn == 1 ? SetFpgaCvEnable(1) : qmx::kOk; }

// The two orders in which the operations restart what they stopped; the
// first failure ends the restart.
uint32_t RecordingThenCoverage(int32_t wasOn)
{
    if (uint32_t r = SetTrcFpgaEnable(1)) {
        return r;
    }
    return CoverageAgain(wasOn);
}
// The block read uses this order on its two early exits, where no words are delivered; its
// successful path uses the other order.
uint32_t CoverageThenRecording(int32_t wasOn)
{
    if (uint32_t r = CoverageAgain(wasOn)) {
        return r;
    }
    return SetTrcFpgaEnable(1);
}

// The selection is tested first, so unselected coverage gives its own code even while the MCU
// runs. Callers that just return kept settings pass false and stay usable during a run.
uint32_t Available(bool changesEmulator)
{
    if (!CoverageSelected()) {
        return kErrCoverageUnselected;
    }
    return changesEmulator && GetMcuRunState() == 1 ? qmx::kErrRunning : qmx::kOk;
}

// The on-chip trace control register of a coverage run.
uint32_t OcdTraceCtrl(const trc::Rm& tm)
{
    // Collects scattered bits of the first three mode words into one register value. For a record
    // as CoverageTraceMode builds it the result is 1, since bit 0 of the second word is the only
    // one of these bits that is set there.
    const uint32_t w0 = tm[0], w1 = tm[1], w2 = tm[2];
    return ((w1 >> 4) & 0xF) << 16 | ((w1 >> 1) & 1) << 12 | ((w0 >> 1) & 1) << 8 | (w2 & 1) << 5 |
           ((w0 >> 2) & 3) << 2 | (w1 & 1);
}

}  // namespace

bool CoverageSelected() { return mcu::Le32(GetDbgDataORV().data(), mcu::dbg::kExtTrace) == 1; }

const QMXORV_CVM_DATA& GetCoverageMode_ORVInfo() { return s_CoverageMode_ORV; }
const QMXORV_CVB_DATA& GetCvb_ORVInfo() { return s_Cvb_ORV; }
int32_t GetCoverageLostFlag() { return s_bCoverageLostFlag; }
void SetCoverageLostFlag(int32_t flag) { s_bCoverageLostFlag = flag; }
int32_t GetCoverageResetFlag() { return s_bCoverageResetFlag; }
void SetCoverageResetFlag(int32_t flag) { s_bCoverageResetFlag = flag; }

// Kinds 0, 1 and 4 are accepted, and the top four bits of the first mode word pass through:
// 0x20000001 gives 0x20011301 as the second record word.
CoverageRm CoverageTraceMode(const QMXORV_CVM_DATA& mode)
{
    uint32_t kindWord = 0;
    switch (mode.word[0] & 0xF) {
    case 0:
        kindWord = 0x00010301;
        break;
    case 1:
        kindWord = 0x00011301;
        break;
    case 4:
        kindWord = 0x00014301;
        break;
    default:
        return {qmx::kErrArgument, {}};
    }
    static constexpr uint32_t kThirdWord[] = {0x1002C000, 0x1082C000, 0x1102C000};
    // Only the low three bits count, so 8 reads as 0 while 3 to 7 are refused; the check also
    // keeps the table index in range.
    const uint32_t third = mode.word[2] & 7;
    if (third > 2) {
        return {qmx::kErrArgument, {}};
    }
    return {qmx::kOk,
            {(mode.word[1] & 1) != 0 ? 0x05000001u : 0x04000000u, (mode.word[0] & 0xF0000000) | kindWord,
             kThirdWord[third], 1, 0, 0, 0, 0xFFFFFFFF, 0}};
}

// Each coverage operation ends at its first failing access with that
// access's code, leaving trace recording and coverage as far as it got; only
// the failed block read restarts both before it returns.
uint32_t DO_SetORVCVM(const QMXORV_CVM_DATA& mode)
{
    // Built before the operation starts, so a refused mode stops neither trace recording nor
    // coverage.
    const CoverageRm built = CoverageTraceMode(mode);
    if (built.result != 0) {
        return built.result;
    }
    trc::Rm rm{};
    std::copy(std::begin(built.rm), std::end(built.rm), rm.begin());
    return RunOperation([&]() -> uint32_t {
        if (uint32_t r = StopRecording()) {
            return r;
        }
        if (uint32_t r = SetFpgaCvEnable(0)) {
            return r;
        }
        if (uint32_t r = CollectCoverageFlags()) {
            return r;
        }
        if (uint32_t r = SetFpgaTrctl0_B_lost()) {
            return r;
        }
        // The kept trace mode record is replaced before the hardware write, so it already holds
        // the coverage record if that write fails. SetGoTrace_CV later works from this kept
        // record.
        SetRmDataInfo(rm);
        if (uint32_t r = DO_SetORVRM(rm)) {
            return r;
        }
        QMXORV_TRG_DATA trigger{};
        trigger.dwTrgEvSel = kTriggerSelector;
        if (uint32_t r = DO_SetORVEVTRG(ev::kTrgSel, trigger)) {
            return r;
        }
        // The kept event state follows once the trigger write has succeeded, so the two agree on
        // the selector.
        EventStateForUpdate().trigger.dwTrgEvSel = kTriggerSelector;
        // The mode set leaves coverage on, whatever it found.
        if (uint32_t r = SetFpgaCvEnable(1)) {
            return r;
        }
        if (uint32_t r = SetFpgaTrctl0_Rstvc()) {
            return r;
        }
        // Trace recording runs again after the mode set as after every
        // other coverage operation.
        return SetTrcFpgaEnable(1);
    });
}

// Takes the bases as they are: SetCVB has already rounded them and refused duplicates. Coverage is
// off while the blocks change and comes back only if it was on before, unlike after a mode set.
uint32_t DO_SetORVCVB(uint32_t blockMask, const QMXORV_CVB_DATA& blocks)
{
    return RunOperation([&]() -> uint32_t {
        int32_t wasOn = 0;
        if (uint32_t r = StopRecording()) {
            return r;
        }
        if (uint32_t r = CoverageOff(&wasOn)) {
            return r;
        }
        if (uint32_t r = SetCVBBlk(blockMask, &blocks)) {
            return r;
        }
        if (uint32_t r = SetCVBEnable(blockMask, &blocks)) {
            return r;
        }
        return RecordingThenCoverage(wasOn);
    });
}

// Reads coverage words start to end, both inclusive, counted from the start of the block. Whole
// memory blocks are fetched: block 1 with words 1000 to 1030 needs memory blocks 8193 and 8194.
// The caller must have checked the range, since end below start would break the size calculation.
uint32_t DO_GetORVCVD0(QMXORVENM_CV_BLKNO block, uint32_t start, uint32_t end, uint32_t* words)
{
    const uint32_t first = uint32_t(block) * kMemBlocksPerBlock + start / kWordsPerMemBlock;
    const uint32_t last = uint32_t(block) * kMemBlocksPerBlock + end / kWordsPerMemBlock;
    // Plain blocks unpack into four 16-bit slots per 32-bit word: the low
    // half in the first, the high half in the third.
    std::vector<uint16_t> slots(size_t(last - first + 1) * trc::kPlainSlots);
    const uint32_t r = RunOperation([&]() -> uint32_t {
        int32_t wasOn = 0;
        if (uint32_t r = StopRecording()) {
            return r;
        }
        if (uint32_t r = CoverageOff(&wasOn)) {
            return r;
        }
        int32_t full = 0;
        if (uint32_t r = GetFpgaCVBF(block, &full)) {
            return r;
        }
        // An empty block ends the read early with its own code, but a failing restart takes
        // precedence over it.
        if (full == 0) {
            const uint32_t restarted = CoverageThenRecording(wasOn);
            return restarted != 0 ? restarted : kErrCoverageNoData;
        }
        if (uint32_t r = GetTrcFpgaMemBlock(first, last, false, slots.data())) {
            // The read's code is the result, whatever the restart gives.
            CoverageThenRecording(wasOn);
            return r;
        }
        for (uint32_t k = 0; k <= end - start; ++k) {
            // The buffer begins at a memory block boundary, not at start. For start 1000 the first
            // word is number 1000 % 512 = 488 of the buffer, at slot 4 * 488 = 1952.
            const size_t at = 4 * (size_t(start % kWordsPerMemBlock) + k);
            words[k] = uint32_t(slots[at + 2]) << 16 | slots[at];
        }
        return RecordingThenCoverage(wasOn);
    });
    if (r != 0) {
        return r;
    }
    // The words have already been delivered at this point, so these codes qualify the data rather
    // than replace it. The flags stay set, and further reads report them again until the data is
    // cleared.
    if (s_bCoverageLostFlag != 0 && s_bCoverageResetFlag != 0) {
        return kErrCoverageLostReset;
    }
    if (s_bCoverageLostFlag != 0) {
        return kErrCoverageLost;
    }
    return s_bCoverageResetFlag != 0 ? kErrCoverageReset : qmx::kOk;
}

uint32_t DO_ClrORVCVD()
{
    return RunOperation([&]() -> uint32_t {
        if (uint32_t r = StopRecording()) {
            return r;
        }
        for (uint32_t (*step)() : {+[] { return SetFpgaTrctl0_Tr_rst(); },
                                   +[] { return ClrFpgaTrctl0_RstfLost_dTrerr(); },
                                   +[] { return SetFpgaCvctl_Tmp(0); }, +[] { return SetFpgaCvctl_Tmp2(0); }}) {
            if (uint32_t r = step()) {
                return r;
            }
        }
        // CoverageOff is not used here because it would collect reports that this clear is about
        // to discard.
        int32_t wasOn = 0;
        if (uint32_t r = GetFpgaCven(&wasOn)) {
            return r;
        }
        if (uint32_t r = SetFpgaCvEnable(0)) {
            return r;
        }
        if (uint32_t r = SetFpgaCvctl_Cvclr()) {
            return r;
        }
        // The kept flags are dropped before the data clear, so they are zero even if that last
        // clear fails.
        s_bCoverageLostFlag = 0;
        s_bCoverageResetFlag = 0;
        if (uint32_t r = ClrCvData()) {
            return r;
        }
        return RecordingThenCoverage(wasOn);
    });
}

uint32_t SetCVM(const QMXORV_CVM_DATA* mode)
{
    if (uint32_t r = Available(true)) {
        return r;
    }
    if (mode == nullptr) {
        return qmx::kErrArgument;
    }
    // Checked before the register flag is raised, so a bad mode changes nothing.
    if (uint32_t r = CoverageTraceMode(*mode).result) {
        return r;
    }
    SetTrcDurraFpgaAllRegFlg(1);
    // A failure keeps the flag, so that the next trace set-up still
    // rewrites every register.
    if (uint32_t r = DO_SetORVCVM(*mode)) {
        return r;
    }
    SetTrcDurraFpgaAllRegFlg(0);
    s_CoverageMode_ORV = *mode;
    return qmx::kOk;
}

uint32_t GetCVM(QMXORV_CVM_DATA* mode)
{
    if (uint32_t r = Available(false)) {
        return r;
    }
    if (mode == nullptr) {
        return qmx::kErrArgument;
    }
    *mode = s_CoverageMode_ORV;
    return qmx::kOk;
}

// Blocks outside the mask keep their settings. An empty mask succeeds without touching the
// emulator, even when blocks is null.
uint32_t SetCVB(uint32_t blockMask, const QMXORV_CVB_DATA* blocks)
{
    if (uint32_t r = Available(true)) {
        return r;
    }
    if (blockMask > 15) {
        return qmx::kErrArgument;
    }
    if (blockMask == 0) {
        return qmx::kOk;
    }
    if (blocks == nullptr) {
        return qmx::kErrArgument;
    }
    // Rounding is done on a copy, so the caller's record stays unchanged.
    QMXORV_CVB_DATA w = *blocks;
    const uint32_t limit = GetMcuDefData()[mcu::def::kAddressLimit];
    for (uint32_t i = 0; i < kBlocks; ++i) {
        if (!Masked(blockMask, i)) {
            continue;
        }
        if (w.enable[i] == 1) {
            if (w.base[i] > limit) {
                return qmx::kErrArgument;
            }
            // The base is rounded down to 4 MB after the limit check: 0x00512345 becomes
            // 0x00400000.
            w.base[i] &= ~(kCoverageBlockSize - 1);
        } else {
            w.base[i] = 0;
        }
    }
    for (uint32_t i = 0; i < kBlocks; ++i) {
        if (!Masked(blockMask, i) || w.enable[i] != 1) {
            continue;
        }
        for (uint32_t j = 0; j < kBlocks; ++j) {
            // Compares with the state after the change: new values for masked blocks, kept ones
            // for the rest. Setting block 0 to 0x00400000 is refused if block 2 is enabled there
            // and not in the mask, but allowed if the same call moves block 2 away.
            const QMXORV_CVB_DATA& other = Masked(blockMask, j) ? w : s_Cvb_ORV;
            if (j != i && other.enable[j] == 1 && other.base[j] == w.base[i]) {
                return kErrCoverageSameBlock;
            }
        }
    }
    if (uint32_t r = DO_SetORVCVB(blockMask, w)) {
        return r;
    }
    for (uint32_t i = 0; i < kBlocks; ++i) {
        if (Masked(blockMask, i)) {
            s_Cvb_ORV.enable[i] = w.enable[i];
            s_Cvb_ORV.base[i] = w.base[i];
        }
    }
    return qmx::kOk;
}

uint32_t GetCVB(QMXORV_CVB_DATA* blocks)
{
    if (uint32_t r = Available(false)) {
        return r;
    }
    if (blocks == nullptr) {
        return qmx::kErrArgument;
    }
    *blocks = s_Cvb_ORV;
    return qmx::kOk;
}

// The buffer must hold end - start + 1 words; the highest index is 0x3FFFFF. The MCU must be
// stopped because the read interrupts recording and coverage.
uint32_t GetCVD0(QMXORVENM_CV_BLKNO block, uint32_t start, uint32_t end, uint32_t* words)
{
    if (uint32_t r = Available(true)) {
        return r;
    }
    // This has to come before the enable test, which uses block as an index.
    if (block < 0 || block > 3) {
        return qmx::kErrArgument;
    }
    if (s_Cvb_ORV.enable[block] != 1) {
        return kErrCoverageBlockOff;
    }
    if (start >= kCoverageBlockSize || end >= kCoverageBlockSize || end < start || words == nullptr) {
        return qmx::kErrArgument;
    }
    return DO_GetORVCVD0(block, start, end, words);
}

uint32_t ClrCVD()
{
    if (uint32_t r = Available(true)) {
        return r;
    }
    return DO_ClrORVCVD();
}

uint32_t ClrCvReg()
{
    if (uint32_t r = ClrTrcOCDReg()) {
        return r;
    }
    return ClrCvFpgaReg();
}

uint32_t SetGoTrace_CV()
{
    uint32_t word1 = 0;
    if (uint32_t r = ClockWord(GetRmDataInfo()[1], &word1)) {
        return r;
    }
    // The adjusted clock word must be in the kept record before the control value is derived from
    // it.
    SetRmInitialData(word1);
    return ocd::Write(kOcdTraceCtrl, OcdTraceCtrl(GetRmDataInfo()));
}

// These two write the kept settings again without the checks and kept-copy updates of SetCVM and
// SetCVB; mask 15 covers all four blocks, disabled ones included.
uint32_t SetCoverageModeAgain() { return DO_SetORVCVM(s_CoverageMode_ORV); }
uint32_t SetCoverageBlocksAgain() { return DO_SetORVCVB(15, s_Cvb_ORV); }

// Resets the library's copies alone; the FPGA is not accessed.
void InitQmxIfMcuData_Cv()
{
    s_CoverageMode_ORV = QMXORV_CVM_DATA{};
    s_Cvb_ORV = QMXORV_CVB_DATA{};
    s_bCoverageLostFlag = 0;
    s_bCoverageResetFlag = 0;
}

}  // namespace firstgen
