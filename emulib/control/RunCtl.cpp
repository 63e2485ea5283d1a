/*
 * Starts, steps, polls and stops the target, and puts back on a stop what a start had changed. A
 * start fixes the program counter, sends the registers unless they are already in place, sets up
 * breaks, trace, events and counters, writes cached flash and then sends the start command. It
 * leaves behind a run state and a run command, and McuBreak_ORV reads that command to choose what
 * to restore. DO_STOP, DO_GetORVPROG and IsMcuRun lead there once the target has stopped. The
 * stored program counter, the step run state and the step-continue flag are shared by these paths,
 * so the order in which they are set matters.
 */
#include "control/RunCtl.h"

#include <algorithm>
#include <vector>

#include "base/FirstGenRunServices.h"
#include "base/Shims.h"
#include "base/Variant.h"
#include "link/EmuInfo.h"
#include "link/ProtCommon.h"
#include "mcu/BreakTable.h"
#include "mcu/McuMode.h"
#include "mcu/McuRecords.h"
#include "mcu/McuResult.h"
#include "mcu/RegCache.h"
#include "mcu/RunState.h"
#include "mcu/WorkProgram.h"
#include "control/BreakOps.h"
#include "control/McuProt.h"
#include "control/McuReset.h"
#include "control/McuSfr.h"
#include "control/McuStatus.h"
#include "memory/FlashCache.h"
#include "memory/FlashWrite.h"
#include "memory/InstTable.h"
#include "memory/MemArea.h"
#include "debug/EvReg.h"
#include "debug/EvState.h"
#include "debug/PerfCnt.h"
#include "debug/RunEvents.h"
#include "debug/TrcRead.h"
#include "debug/TrcSet.h"
#include "memory/MramClock.h"
#include "memory/WorkProgramWrite.h"

using namespace mcu;

namespace {

constexpr uint32_t kStepPollMs = 10;

// Returns a reference, so an assignment through it changes the one stored program counter that all
// start, step and break paths here use.
uint32_t& Pc() { return RunPcData(); }
uint32_t Dbg(uint32_t offset) { return Le32(GetDbgDataORV().data(), offset); }
bool ExternalTrace() { return Dbg(dbg::kExtTrace) == 1; }
uint32_t HostBreakMode()
{
    uint32_t mode = 0, factor = 0;
    GetBmMode(&mode, &factor);
    return mode;
}

// Turns the event bits of the break mode into the debug register setting: both give 3,
// pre-execution only gives 1, post-execution only gives 2. The kind that is not wanted has its
// enable cleared instead; with neither bit set both enables are cleared and SetOcdBrkRegData is
// not called.
uint32_t setOcdBreakMode(uint32_t mode)
{
    const bool post = (mode & pb::kModeEvent) != 0;
    const bool pre = (mode & pb::kModePreEvent) != 0;
    if (post && pre) {
        return SetOcdBrkRegData(3);
    }
    if (pre) {
        if (uint32_t r = SetOcdBrkRegData(1)) {
            return r;
        }
        return SetBreakEvEnable(0);
    }
    if (uint32_t r = SetPreBreakEvEnable(0)) {
        return r;
    }
    return post ? SetOcdBrkRegData(2) : SetBreakEvEnable(0);
}

// Returns the addresses as a separate list, so that callers can change the table with UpdatePbData
// while they loop over it. The count is capped at the table size.
std::vector<uint32_t> PointsInState(uint32_t state)
{
    const QMX_PB_DATA& table = GetPbData();
    std::vector<uint32_t> points;
    for (uint32_t i = 0; i < std::min(table.count, pb::kMaxPoints); ++i) {
        if (table.state[i] == state) {
            points.push_back(table.address[i]);
        }
    }
    return points;
}

// Puts user code back at addresses whose break points were cleared. The list is not emptied here:
// setGoWriteFlash does that after the flash write has succeeded, so a start that fails earlier
// finds the same addresses again.
uint32_t RestorePendingClears()
{
    const QMX_PBCLR_DATA clear = GetPbClrData();
    for (uint32_t i = 0; i < clear.count; ++i) {
        if (uint32_t r = RetCmdData(clear.address[i])) {
            return r;
        }
    }
    return qmx::kOk;
}

// User code back under every break point in memory (for a step only the one
// at the program counter).
uint32_t RemoveBreakCodes(uint32_t kind, uint32_t pc)
{
    for (uint32_t address : PointsInState(pb::kInMemory)) {
        if (kind == run::kStep && address != pc) {
            continue;
        }
        if (uint32_t r = RetCmdData(address)) {
            return r;
        }
        // The state changes only after the code was restored, so a failure leaves the point marked
        // as in memory.
        UpdatePbData(address, 0);
    }
    return qmx::kOk;
}

// Brings the break codes in memory in line with the mode. Pending replacements and clears go
// first, so that the points are then filled or removed on up-to-date code.
uint32_t setSwBreakMode(uint32_t mode, uint32_t kind, uint32_t pc)
{
    if (uint32_t r = ReplaceCmdData()) {
        return r;
    }
    if (uint32_t r = RestorePendingClears()) {
        return r;
    }
    if ((mode & pb::kModeSoftware) == 0) {
        return RemoveBreakCodes(kind, pc);
    }
    // Points that are already in memory have another state and are not filled a second time.
    for (uint32_t address : PointsInState(pb::kSet)) {
        if (uint32_t r = FillCmdData(address)) {
            return r;
        }
        UpdatePbData(address, 1);
    }
    return qmx::kOk;
}

// kGo, kGoBreak and kGoToAddr clear the trace memory and program the trace. kGoToAddrStop never
// clears it, and programs the trace only for trace modes 2, 3 and 7 or under the first version's
// extra condition. Without the go-event setting neither happens, but the clear flag is still
// reset.
uint32_t setGoTrace(uint32_t kind)
{
    const bool clear = kind == run::kGo || kind == run::kGoBreak || kind == run::kGoToAddr;
    const uint32_t top = trc::ModeNumber(GetRmDataInfo());
    bool program = clear || (kind == run::kGoToAddrStop && (top == 2 || top == 3 || top == 7));
    if constexpr (qmx::kFirstVersion) {
        // A go-to-address run with a RAM-monitor block on programs trace too.
        program = program || (kind == run::kGoToAddrStop && firstgen::RamMonitorBlockOn());
    }
    if (Dbg(dbg::kGoEvent) == 1) {
        if (clear) {
            if (uint32_t r = ClrTrcMemData()) {
                return r;
            }
        }
        if (program) {
            // The size in use is taken as the run's also when the set-up failed.
            const uint32_t r = SetTrace(kind == run::kGoBreak ? 1 : 0);
            SetClrTrcMemSize();
            if (r != 0) {
                return r;
            }
        }
    }
    ClrTraceDataClrFlg();
    return qmx::kOk;
}

// Trace before a run; with coverage selected instead of trace, the first
// version sets up the coverage run in its place.
uint32_t setRunTrace(uint32_t kind)
{
    if (!ExternalTrace()) {
        return setGoTrace(kind);
    }
    if constexpr (qmx::kFirstVersion) {
        return firstgen::SetGoTrace_CV();
    }
    return qmx::kOk;
}

// Event registers are written only for the three free-running kinds, under the same setting that
// governs trace. A step or a kGoToAddrStop run passes through without a write.
uint32_t setGoEvent(uint32_t kind)
{
    const bool runs = kind == run::kGo || kind == run::kGoBreak || kind == run::kGoToAddr;
    return runs && Dbg(dbg::kGoEvent) == 1 ? SetEvRegDataBeforeGo() : qmx::kOk;
}

// Runs enable the counters and do the pre-run clear; steps only enable them. The range test relies
// on the numeric order of the run kinds, so a new kind numbered up to kGoToAddrStop would get the
// clear as well.
uint32_t setGoPpc(uint32_t kind)
{
    if (kind <= run::kGoToAddrStop && kind != run::kGoBreak2) {
        if (uint32_t r = SetPPCEnable(1)) {
            return r;
        }
        return ClrPPCDPreRun();
    }
    return kind == run::kStep || kind == run::kStepOver ? SetPPCEnable(1) : qmx::kOk;
}

// The counterpart of setGoPpc, called once the target has stopped or a run has ended on its first
// step.
uint32_t setGoAfterPpc() { return SetPPCEnable(0); }

// A step inside a run of single steps (first version only).
bool StepContinues() { return GetSsstState() == 1 && GetStepContinueStartFlg() == 1; }
// Repeats the pre-run clear after a run has begun with a single step, so that the counters start
// afresh with the real run.
uint32_t setGoStepPpc() { return ClrPPCDPreRun(); }

// Writes cached flash before the target starts, then drops the pending clears and resets the
// cache's data-set flags. Every start and step goes through here after its break codes are
// settled, because changes still in the cache would not be seen by the running program.
uint32_t setGoWriteFlash(uint32_t kind)
{
    const uint32_t mcuClass = GetFwCtrlData()[fw::kMcuClass];
    bool mark = kind == run::kGo || kind == run::kGoBreak || kind == run::kGoToAddr || kind == run::kGoToAddrStop;
    // On these MCU classes the setting makes even a step reset the flags. A step on class 1 with
    // the setting at 1 resets both kData and kUser; the same step on class 3 resets neither.
    if ((mcuClass == 1 || mcuClass == 2 || mcuClass == 5) && Dbg(dbg::kFlashWrite1) == 1) {
        mark = true;
    }
    if (GetStateFlashRomCache() == 1) {
        if (const uint32_t failed = WriteFlashExec(0)) {
            // After a failed write a kGoBreak run takes its break codes out again. The 0 passed as
            // program counter has no effect, since only kStep compares it. The write's error is
            // returned unless the removal fails too, in which case the removal's error is.
            if (kind == run::kGoBreak) {
                if (uint32_t r = RemoveBreakCodes(kind, 0)) {
                    return r;
                }
            }
            return failed;
        }
    }
    ClrPbClrTbl();
    if (mark) {
        InitCacheDataSetFlg(fmat::kData);
        if (Dbg(dbg::kFlashWrite1) == 1) {
            InitCacheDataSetFlg(fmat::kUser);
        }
    }
    return qmx::kOk;
}

// Callers place this directly before the command that starts the target. The hook comes first and
// its failure stops the start; it is called in the first version too, which returns before the
// cache steps.
uint32_t CacheBracket(RunHook beforeStart = nullptr)
{
    if (beforeStart != nullptr) {
        if (uint32_t r = beforeStart()) {
            return r;
        }
    }
    // The older MCUs have no cache to invalidate.
    if constexpr (qmx::kFirstVersion) {
        return qmx::kOk;
    }
    if (uint32_t r = CacheInvlidCheck()) {
        return r;
    }
    return CacheInvlidRestore();
}

// Trace, events and counters before a run.
uint32_t PrepareRun(uint32_t kind)
{
    // DO_GPBA calls these three parts itself, because it leaves out the counters inside a run of
    // single steps.
    if (uint32_t r = setRunTrace(kind)) {
        return r;
    }
    if (uint32_t r = setGoEvent(kind)) {
        return r;
    }
    return setGoPpc(kind);
}

// The class and length of the instruction at an address. Code the table
// does not know is taken as an ordinary instruction of length 0: the step
// itself is still done (or already was), and only a read failure stops it.
uint32_t LookUp(uint32_t address, uint32_t* instClass, uint32_t* length)
{
    QMXORV_INST_DATA found{};
    const uint32_t r = DO_GetORVINSTCODE(address, &found);
    if (r != qmx::kOk && r != kErrNoInstruction) {
        return r;
    }
    *instClass = found.instClass;
    *length = found.length;
    return qmx::kOk;
}

// Fields 2 to 4 of a step record: the return flag, the call-or-break flag
// and the length. A step over does not enter a call, so callCounts is false
// for it and only a break sets the second flag.
void SetStepClass(QMXDurra_STEP_DATA* record, uint32_t instClass, uint32_t length, bool callCounts)
{
    // A call of length 4 gives 0, 1, 4 with callCounts and 0, 0, 4 without; a break of length 2
    // gives 0, 1, 2 either way. The pc and running fields are not touched.
    record->classReturn = instClass == inst::kClassReturn ? 1 : 0;
    record->classCallOrBreak = instClass == inst::kClassBreak || (callCounts && instClass == inst::kClassCall) ? 1 : 0;
    record->length = length;
}

// Describes the instruction at the given address, which need not be where the target now stands.
// The pc and running fields stay as the emulator reported them.
uint32_t FillInstruction(uint32_t address, QMXDurra_STEP_DATA* record)
{
    uint32_t instClass = 0, length = 0;
    if (uint32_t r = LookUp(address, &instClass, &length)) {
        return r;
    }
    SetStepClass(record, instClass, length, true);
    return qmx::kOk;
}

// The single-step command with its preparation. The byte order is looked up for the stored program
// counter, so that must be current before the call. The last output of the command is required by
// the call and not used.
uint32_t SendStep(uint16_t control, uint8_t flag, QMXDurra_STEP_DATA* record)
{
    if (uint32_t r = setGoWriteFlash(run::kStep)) {
        return r;
    }
    uint8_t order = 0;
    if (uint32_t r = GetEndianType2(Pc(), &order)) {
        return r;
    }
    if (uint32_t r = CacheBracket()) {
        return r;
    }
    uint16_t half = 0;
    return PROT_MCU_STEP(control, order, flag, record, &half);
}

uint32_t mcuStep(QMXDurra_STEP_DATA* record, uint16_t control, uint8_t flag)
{
    // Kept from before the step, because the record has to describe the instruction that was
    // executed, not the one after it.
    const uint32_t before = Pc();
    if (uint32_t r = SendStep(control, flag, record)) {
        return r;
    }
    return record->running == 1 ? qmx::kOk : FillInstruction(before, record);
}

// Polls while the target runs and the time since the first clock reading is
// at most the step-over wait; no poll is made past it.
uint32_t mcuWaitBreak_ORV(bool* running)
{
    // The unsigned difference to this reading stays right when the tick counter wraps: from
    // 0xFFFFFFF0 to 0x00000010 it is 32 ms.
    const uint32_t first = GetTickCount();
    do {
        QMXORV_PROG_DATA state{};
        if (uint32_t r = PROT_GetORVPROG(&state)) {
            return r;
        }
        *running = state.running != 0;
        if (!*running) {
            return qmx::kOk;
        }
        Sleep(kStepPollMs);
    } while (GetTickCount() - first <= kStepOverWaitMs);
    // Running out of time is not an error. The flag is still true here, and the caller reports a
    // target that runs.
    return qmx::kOk;
}

// Anything but a call is done as an ordinary single step. A call is run through to the instruction
// behind it: for a call of length 4 at 0x1000 the target runs to 0x1004.
uint32_t mcuStepOver(QMXDurra_STEP_DATA* record, uint16_t control, uint8_t flag)
{
    const uint32_t pc = Pc();
    uint32_t instClass = 0, length = 0;
    if (uint32_t r = LookUp(pc, &instClass, &length)) {
        return r;
    }
    if (instClass != inst::kClassCall) {
        if (uint32_t r = SendStep(control, flag, record)) {
            return r;
        }
        SetStepClass(record, instClass, length, false);
        return qmx::kOk;
    }
    // The last argument marks an internal run, which leaves the registers and the event break mode
    // to DO_STEP. DO_GPB enters RunOperation again from inside DO_STEP's own, so RunOperation has
    // to allow nesting.
    if (uint32_t r = DO_GPB(0, pc, pc + length, 1)) {
        return r;
    }
    bool running = false;
    if (uint32_t r = mcuWaitBreak_ORV(&running)) {
        return r;
    }
    // The called function is taking longer than the wait. DO_GPB has recorded kGoToAddr as the run
    // command, so a later stop still gives the borrowed event back.
    if (running) {
        record->running = 1;
        return qmx::kOk;
    }
    // Reads the registers and returns the borrowed event. It must come before the record is
    // filled, which takes the program counter from the stored value.
    if (uint32_t r = McuBreak_ORV()) {
        return r;
    }
    *record = QMXDurra_STEP_DATA{Pc(), 0, 1, length, 0};
    SetMcuRunState(0);
    return qmx::kOk;
}

// Registers and event breaks back after a step that stopped.
uint32_t AfterStep(const QMXDurra_STEP_DATA& record)
{
    // Both event breaks are switched on whatever the host's mode is; the next start that prepares
    // breaks sets them from the mode again.
    Pc() = record.pc;
    if (uint32_t r = SetBreakEvEnable(1)) {
        return r;
    }
    if (uint32_t r = SetPreBreakEvEnable(1)) {
        return r;
    }
    if (uint32_t r = setGoAfterPpc()) {
        return r;
    }
    return ReadRunRegisters();
}

// One step at the beginning of a run, to get away from the start address. For kGoBreak it first
// takes the break code out from under the program counter and switches event breaks off, so that
// neither stops the step at once. Other kinds go straight to the step.
uint32_t mcuBrkStep(uint32_t kind, QMXDurra_STEP_DATA* record)
{
    // While the step is under way the run command is kStep, so if the target runs on, McuBreak_ORV
    // does not undo a run that was never started.
    SetMcuRunCmd(run::kStep);
    if (kind == run::kGoBreak) {
        if (uint32_t r = ReplaceCmdData()) {
            return r;
        }
        if (uint32_t r = RestorePendingClears()) {
            return r;
        }
        const int32_t at = pb::Find(GetPbData(), Pc());
        if (at >= 0 && GetPbData().state[at] == pb::kInMemory) {
            if (uint32_t r = RetCmdData(Pc())) {
                return r;
            }
            // The point goes back to its waiting state, and DO_GB's later setSwBreakMode call can
            // put the break code in again.
            UpdatePbData(Pc(), 0);
        }
        if (uint32_t r = SetBreakEvEnable(0)) {
            return r;
        }
        if (uint32_t r = SetPreBreakEvEnable(0)) {
            return r;
        }
    }
    if (uint32_t r = mcuStep(record, 0, 0)) {
        return r;
    }
    if (record->running == 1) {
        // Tells McuBreak_ORV that a step was left unfinished, so that it looks for a kept
        // pre-execution break setting to enable again.
        SetStepRunState(1);
        SetMcuRunState(1);
        return qmx::kOk;
    }
    if (uint32_t r = SetBreakEvEnable(1)) {
        return r;
    }
    if (uint32_t r = SetPreBreakEvEnable(1)) {
        return r;
    }
    SetStepRunState(0);
    Pc() = record->pc;
    return ReadRunRegisters();
}

// The new program counter after a run's first step goes to the target.
uint32_t SendPc(uint32_t pc)
{
    Pc() = pc;
    return PROT_MCU_SetRunXREG();
}

// The borrowed execution-address event gets the host's setting back.
uint32_t RestoreGpbEvent()
{
    // The event number comes from what setGpbBrkEvent recorded, so this is valid only after that
    // function has borrowed an event. GetEvAddrInfo supplies the host's own address for it.
    uint32_t event = 0, address = 0;
    GetGpbPcEv(&event, &address);
    if (uint32_t r = SetExecPcEv(event, GetEvAddrInfo(event))) {
        return r;
    }
    if (SearchEvCnt(event)) {
        if (uint32_t r = RestoreEvCnt(event)) {
            return r;
        }
    }
    if (uint32_t r = SetBreakEvEnable(1)) {
        return r;
    }
    return RewriteEvEnable();
}

// Borrows an execution-address event to stop the target at the address, and fails with
// kErrNoFreeEvent when there is none to use.
uint32_t setGpbBrkEvent(uint32_t address)
{
    uint32_t event = 0;
    int32_t found = 0;
    if (uint32_t r = SearchExecPcEvNum(&found, &event)) {
        return r;
    }
    if (found != 1) {
        return qmx::kErrNoFreeEvent;
    }
    // Recorded before the event itself is changed, since RestoreGpbEvent reads the number back
    // from here.
    SetGpbPcEv(event, address);
    if (GetFwCtrlData()[7] == 0 && SearchEvCnt(event)) {
        if (uint32_t r = DisableEvCnt(event)) {
            return r;
        }
    }
    if (uint32_t r = SetExecPcEv(event, address)) {
        return r;
    }
    return SetGpbBreakCombination(event);
}

// A start setting of 0 makes the given address the new program counter; any other value keeps the
// stored one and ignores the address. Call it before WriteRunRegisters, or the target would start
// from the old address.
uint32_t StartAddress(uint32_t startSetting, uint32_t address)
{
    if (startSetting == 0) {
        Pc() = address;
    }
    return Pc();
}

}  // namespace

uint32_t WriteRunRegisters()
{
    if (uint32_t r = PROT_MCU_SetRunXREG()) {
        return r;
    }
    return PROT_MCU_SetORVAREG();
}

uint32_t ReadRunRegisters()
{
    if (uint32_t r = PROT_MCU_GetRunXREG()) {
        return r;
    }
    return PROT_MCU_GetORVAREG(reg::kAll);
}

// Runs without looking for a break point at the start address, which is what sets it apart from
// DO_GB.
uint32_t DO_GO(uint32_t startSetting, uint32_t address, RunHook beforeStart)
{
    return RunOperation([&]() -> uint32_t {
        UpdateRunsetData();
        const uint32_t mode = run::MakeBreakMode(run::kGo, HostBreakMode());
        const uint32_t pc = StartAddress(startSetting, address);
        if (uint32_t r = WriteRunRegisters()) {
            return r;
        }
        if (uint32_t r = setOcdBreakMode(mode)) {
            return r;
        }
        if (uint32_t r = setSwBreakMode(mode, run::kGo, pc)) {
            return r;
        }
        if (uint32_t r = PrepareRun(run::kGo)) {
            return r;
        }
        if (uint32_t r = setGoWriteFlash(run::kGo)) {
            return r;
        }
        if (uint32_t r = CacheBracket(beforeStart)) {
            return r;
        }
        if (uint32_t r = PROT_MCU_GO(0)) {
            return r;
        }
        // Set only after the start command succeeded, so a failed start does not leave the target
        // recorded as running.
        SetMcuRunCmd(run::kGo);
        SetMcuRunState(1);
        return qmx::kOk;
    });
}

namespace {

// Leaves a break point at the start address by one step. Answers whether
// the run is over: the target ran on (the step did not stop) or the step
// ended on another break point.
uint32_t StepOffBreak(uint32_t* start, bool* over, bool* stepped, bool preEvent)
{
    QMXDurra_STEP_DATA record{};
    uint32_t saved = 0;
    // The pre-execution break at the start address would stop the step before it executes
    // anything, so it is switched off for the step and its setting kept in saved.
    if (preEvent) {
        int32_t wasOn = 0;
        if (uint32_t r = DisableEvPreBrkPoint(&wasOn, &saved)) {
            return r;
        }
    }
    if (uint32_t r = mcuBrkStep(run::kGoBreak, &record)) {
        return r;
    }
    if (preEvent) {
        // If the target runs on, the setting is stored for McuBreak_ORV to enable at the next
        // break. If the step stopped, it is enabled here.
        if (record.running == 1) {
            EscEvPreBrkPoint(0, &saved);
        } else {
            EscEvPreBrkPoint(2, &saved);
            if (uint32_t r = EnableEvPreBrkPoint(saved)) {
                return r;
            }
        }
    }
    if (record.running == 1) {
        *over = true;
        return qmx::kOk;
    }
    *start = record.pc;
    int32_t pre = 0;
    if (uint32_t r = SearchEvPreBrkPoint(*start, &pre)) {
        return r;
    }
    // With break points at 0x1000 and 0x1004 and a 4-byte instruction at 0x1000, the step ends on
    // the second point and the run is finished without a start command. The special run command
    // lets DO_GetORVBRKF report this as a break instead of a step.
    if (SearchBrkPoint(*start, GetPbData()) == 1 || pre == 1) {
        if (!preEvent) {
            if (uint32_t r = SendPc(*start)) {
                return r;
            }
        }
        SetMcuRunCmd(run::kGoBreakStepped);
        *over = true;
        return setGoAfterPpc();
    }
    if (uint32_t r = SendPc(*start)) {
        return r;
    }
    *stepped = true;
    return setGoStepPpc();
}

}  // namespace

// Runs with break points, stepping first when one lies at the start address, as the target would
// otherwise stop there without executing anything. The break codes are put in only after that
// step.
uint32_t DO_GB(uint32_t startSetting, uint32_t address, RunHook beforeStart, BreakQuery startBreakStays)
{
    return RunOperation([&]() -> uint32_t {
        UpdateRunsetData();
        const uint32_t hostMode = HostBreakMode();
        uint32_t start = StartAddress(startSetting, address);
        const uint32_t firstStart = start;
        if (uint32_t r = WriteRunRegisters()) {
            return r;
        }
        const uint32_t mode = run::MakeBreakMode(run::kGoBreak, hostMode);
        if (uint32_t r = setOcdBreakMode(mode)) {
            return r;
        }
        if (uint32_t r = PrepareRun(run::kGoBreak)) {
            return r;
        }
        bool over = false, stepped = false;
        bool stepOverStart = (hostMode & pb::kModeSoftware) != 0 && SearchBrkPoint(start, GetPbData()) == 1;
        // When the caller's query says the break at the start address stays in effect, the step is
        // left out, unless a pre-execution event break lies at the same address.
        if (stepOverStart && startBreakStays != nullptr && startBreakStays(start)) {
            int32_t preAtStart = 0;
            if (uint32_t r = SearchEvPreBrkPoint(start, &preAtStart)) {
                return r;
            }
            stepOverStart = preAtStart == 1;
        }
        if (stepOverStart) {
            if (uint32_t r = StepOffBreak(&start, &over, &stepped, false)) {
                return r;
            }
            if (over) {
                return qmx::kOk;
            }
        }
        // After a step above that did not end the run this finds nothing, because StepOffBreak has
        // already checked the new address. It matters when the first step was left out.
        int32_t pre = 0;
        if (uint32_t r = SearchEvPreBrkPoint(start, &pre)) {
            return r;
        }
        if (pre == 1) {
            if (uint32_t r = StepOffBreak(&start, &over, &stepped, true)) {
                return r;
            }
            if (over) {
                return qmx::kOk;
            }
        }
        // Has to follow the steps above: mcuBrkStep took the code at the start address out, and
        // this puts it back for the run.
        if (uint32_t r = setSwBreakMode(mode, run::kGoBreak, start)) {
            return r;
        }
        bool clockChanged = false;
        // When a run from the reset address has already made its first step and flash is still to
        // be written, the clock-change setting is switched on for the write only. The comparison
        // uses firstStart because start has moved: from reset address 0 over a 4-byte instruction,
        // start is 4 but firstStart is still 0.
        if (GetStateFlashRomCache() == 1 && stepped && Dbg(dbg::kClockChange) == 0) {
            uint32_t resetStart = 0;
            if (uint32_t r = GetMcuRestAddr(1, &resetStart)) {
                return r;
            }
            if (resetStart == firstStart) {
                if (uint32_t r = SetDbgClkChg(1)) {
                    return r;
                }
                clockChanged = true;
            }
        }
        // The result is held back so that the clock-change setting returns to 0 before a failed
        // write is reported.
        const uint32_t flash = setGoWriteFlash(run::kGoBreak);
        if (clockChanged) {
            if (uint32_t r = SetDbgClkChg(0)) {
                return r;
            }
        }
        if (flash != 0) {
            return flash;
        }
        if (uint32_t r = CacheBracket(beforeStart)) {
            return r;
        }
        if (uint32_t r = PROT_MCU_GO(1)) {
            return r;
        }
        SetMcuRunState(1);
        SetMcuRunCmd(run::kGoBreak);
        return qmx::kOk;
    });
}

uint32_t DO_RSTG()
{
    if (uint32_t r = DO_REST()) {
        return r;
    }
    // The start setting 1 means the run begins at the stored program counter; the address 0 is
    // ignored.
    return DO_GB(1, 0);
}

// Runs to an address by means of a borrowed event. After a successful start the event stays
// borrowed until McuBreak_ORV handles the stop under the kGoToAddr run command.
uint32_t DO_GPB(uint32_t startSetting, uint32_t startAddress, uint32_t breakAddress, uint32_t internal,
                RunHook beforeStart)
{
    return RunOperation([&]() -> uint32_t {
        UpdateRunsetData();
        uint32_t start = StartAddress(startSetting, startAddress);
        const uint32_t mode = run::MakeBreakMode(run::kGoToAddr, HostBreakMode());
        if (internal != 1) {
            if (uint32_t r = WriteRunRegisters()) {
                return r;
            }
            if (uint32_t r = setOcdBreakMode(mode)) {
                return r;
            }
        }
        if (uint32_t r = setSwBreakMode(mode, run::kGoToAddr, start)) {
            return r;
        }
        if (uint32_t r = PrepareRun(run::kGoToAddr)) {
            return r;
        }
        // The target already stands on the break address, so one step is made first and the run
        // then goes on until the address comes round again. If the step lands there itself, as
        // with a jump to its own address, the run is already complete.
        if (start == breakAddress) {
            QMXDurra_STEP_DATA record{};
            if (uint32_t r = mcuBrkStep(run::kGoToAddr, &record)) {
                return r;
            }
            // No event has been borrowed yet, and mcuBrkStep has recorded the run state and left
            // kStep as the run command, so there is nothing to give back later.
            if (record.running == 1) {
                return qmx::kOk;
            }
            start = record.pc;
            if (uint32_t r = SendPc(start)) {
                return r;
            }
            if (start == breakAddress) {
                SetMcuRunCmd(run::kGoToAddrStepped);
                return setGoAfterPpc();
            }
            if (uint32_t r = setGoStepPpc()) {
                return r;
            }
        }
        if (uint32_t r = setGpbBrkEvent(breakAddress)) {
            return r;
        }
        // Each call is made only if the ones before it succeeded, and r keeps the first failure,
        // which is returned even if giving the event back fails as well.
        uint32_t r = setGoWriteFlash(run::kGoToAddr);
        r = r != 0 ? r : CacheBracket(beforeStart);
        r = r != 0 ? r : PROT_MCU_GO(0);
        if (r != 0) {
            // The target did not start: the borrowed event is the host's again.
            RestoreGpbEvent();
            return r;
        }
        SetMcuRunState(1);
        SetMcuRunCmd(run::kGoToAddr);
        return qmx::kOk;
    });
}

// Runs to an address that goes to the emulator as part of the command, so no event is borrowed.
// The answer says whether the target has stopped or is still running.
uint32_t DO_GPBA(uint32_t startSetting, uint32_t startAddress, uint32_t stop, QMXDurra_STEP_DATA* record,
                 RunHook beforeStart)
{
    return RunOperation([&]() -> uint32_t {
        UpdateRunsetData();
        const uint32_t mode = run::MakeBreakMode(run::kGoToAddrStop, HostBreakMode());
        const uint32_t start = StartAddress(startSetting, startAddress);
        // Inside a run of single steps it is one more step: the emulator
        // keeps the target ready, so registers and breaks stay as they are.
        if (!StepContinues()) {
            if (uint32_t r = WriteRunRegisters()) {
                return r;
            }
            if (uint32_t r = setOcdBreakMode(mode)) {
                return r;
            }
            if (uint32_t r = setGoPpc(run::kGoToAddrStop)) {
                return r;
            }
        }
        if (uint32_t r = setSwBreakMode(mode, run::kGoToAddrStop, start)) {
            return r;
        }
        if (uint32_t r = setRunTrace(run::kGoToAddrStop)) {
            return r;
        }
        if (uint32_t r = setGoEvent(run::kGoToAddrStop)) {
            return r;
        }
        if (uint32_t r = setGoWriteFlash(run::kGoToAddrStop)) {
            return r;
        }
        uint8_t order = 0;
        if (uint32_t r = GetEndianType2(Pc(), &order)) {
            return r;
        }
        if (uint32_t r = CacheBracket(beforeStart)) {
            return r;
        }
        uint16_t half = 0;
        if (uint32_t r = PROT_MCU_GPBA(stop, order, record, &half)) {
            return r;
        }
        // From here on StepContinues holds, so even the first step of such a run returns below
        // without reading registers or enabling event breaks.
        if (GetSsstState() == 1) {
            SetStepContinueStartFlg();
        }
        if (record->running == 1) {
            SetMcuRunState(1);
            SetMcuRunCmd(run::kGoToAddrStop);
            return qmx::kOk;
        }
        SetMcuRunState(0);
        // The record describes the instruction at the stop address, while its pc field is where
        // the target stopped.
        if (uint32_t r = FillInstruction(stop, record)) {
            return r;
        }
        Pc() = record->pc;
        if (StepContinues()) {
            return qmx::kOk;
        }
        if (uint32_t r = ReadRunRegisters()) {
            return r;
        }
        if (uint32_t r = SetBreakEvEnable(1)) {
            return r;
        }
        if (uint32_t r = SetPreBreakEvEnable(1)) {
            return r;
        }
        return setGoAfterPpc();
    });
}

uint32_t DO_STEP(QMXDurra_STEP_DATA* record, uint32_t stepKind)
{
    UpdateRunsetData();
    return RunOperation([&]() -> uint32_t {
        UpdateRunsetData();
        // Kinds 0 and 2 step into calls, and 2 also sets the flag sent with the step command;
        // every other value steps over.
        const uint32_t kind = stepKind == 0 || stepKind == 2 ? run::kStep : run::kStepOver;
        const uint8_t flag = stepKind == 2 ? 1 : 0;
        SetMcuRunCmd(kind);
        const uint32_t mode = run::MakeBreakMode(kind, HostBreakMode());
        // Inside a run of single steps the emulator keeps the target ready,
        // so only the first step writes the registers and prepares breaks.
        if (!StepContinues()) {
            if (uint32_t r = WriteRunRegisters()) {
                return r;
            }
            if (uint32_t r = setOcdBreakMode(mode)) {
                return r;
            }
            if (uint32_t r = setGoPpc(kind)) {
                return r;
            }
        }
        // kStep is passed for a step over too, so with software breaks out of the mode only the
        // break code at the program counter is removed.
        if (uint32_t r = setSwBreakMode(mode, run::kStep, Pc())) {
            return r;
        }
        if constexpr (qmx::kFirstVersion) {
            if (ExternalTrace()) {
                if (uint32_t r = firstgen::SetGoTrace_CV()) {
                    return r;
                }
            }
        }
        if (uint32_t r = kind == run::kStep ? mcuStep(record, 0, flag) : mcuStepOver(record, 0, flag)) {
            return r;
        }
        if (GetSsstState() == 1) {
            SetStepContinueStartFlg();
        }
        // A target that did not stop runs, inside a run of steps as well.
        if (record->running == 1) {
            // Only a plain step is marked as unfinished. A call still being stepped over is a
            // kGoToAddr run, and McuBreak_ORV restores it by that command.
            if (kind == run::kStep) {
                SetStepRunState(1);
            }
            SetMcuRunState(1);
            return qmx::kOk;
        }
        if (kind == run::kStep) {
            SetStepRunState(0);
        }
        // Only the program counter is updated here; the other stored registers keep their earlier
        // values while the run of steps goes on.
        if (StepContinues()) {
            Pc() = record->pc;
            return qmx::kOk;
        }
        return AfterStep(*record);
    });
}

// Brings host and target back in order after a stop. It must run once per stop and before another
// start changes the run command. Commands not listed, such as kStep, need only the register read
// and the step handling at the end.
uint32_t McuBreak_ORV()
{
    if (uint32_t r = ReadRunRegisters()) {
        return r;
    }
    switch (GetMcuRunCmd()) {
    case run::kGoToAddrStop:
    case run::kGo:
        if (uint32_t r = SetBreakEvEnable(1)) {
            return r;
        }
        if (uint32_t r = RewriteEvEnable()) {
            return r;
        }
        break;
    case run::kGoToAddr:
        if (uint32_t r = RestoreGpbEvent()) {
            return r;
        }
        break;
    case run::kGoBreak: {
        // The first break after connecting to a running target ends the hot-plug state.
        if (IsConfirmedHotPlug()) {
            setHotPlugState(0);
            setHotPlgStartFlg(0);
        }
        const uint32_t mode = HostBreakMode();
        // Only what setOcdBreakMode switched off is switched on again. With just the pre-execution
        // bit set, post-execution breaks were off during the run and come back here, while the
        // others were never off.
        if ((mode & pb::kModeEvent) == 0) {
            if (uint32_t r = SetBreakEvEnable(1)) {
                return r;
            }
        }
        if ((mode & pb::kModePreEvent) == 0) {
            if (uint32_t r = SetPreBreakEvEnable(1)) {
                return r;
            }
        }
        break;
    }
    default:
        break;
    }
    if (GetStepRunState() == 1) {
        uint32_t setting = 0;
        if (EscEvPreBrkPoint(1, &setting) == 1) {
            if (uint32_t r = EnableEvPreBrkPoint(setting)) {
                return r;
            }
        }
        SetStepRunState(0);
    }
    return qmx::kOk;
}

// The hook is called after the target has stopped but before the run state changes and the
// registers are read. The state is already 0 if the restoring then fails.
uint32_t DO_STOP(StopHook afterStop)
{
    return RunOperation([&]() -> uint32_t {
        if (uint32_t r = PROT_MCU_STOP()) {
            return r;
        }
        if (afterStop != nullptr) {
            afterStop();
        }
        SetMcuRunState(0);
        if (uint32_t r = McuBreak_ORV()) {
            return r;
        }
        return setGoAfterPpc();
    });
}

// Polls the target and handles a break the first time it is seen. Later polls of a stopped target
// restore nothing more.
uint32_t DO_GetORVPROG(QMXORV_PROG_DATA* record, StopHook stopped)
{
    return RunOperation([&]() -> uint32_t {
        if (uint32_t r = PROT_GetORVPROG(record)) {
            return r;
        }
        const bool running = record->running != 0;
        if (!running) {
            // Read before the state is cleared: the change from 1 to 0 is what marks a new break.
            // Clearing it before McuBreak_ORV means that a failure there is not tried again by the
            // next poll.
            const bool broke = GetMcuRunState() == 1;
            SetMcuRunState(0);
            if (broke) {
                // A break happened since the last poll.
                if (uint32_t r = McuBreak_ORV()) {
                    return r;
                }
                if (uint32_t r = setGoAfterPpc()) {
                    return r;
                }
            } else {
                // With no new break the stored program counter is reported in place of the polled
                // one.
                record->pc = Pc();
            }
            // Called at every poll that finds the target stopped, not just at the first.
            if (stopped != nullptr) {
                stopped();
            }
            return qmx::kOk;
        }
        if (GetMcuRunState() == 1) {
            // In a confirmed hot plug the target was running without a start from here, so the run
            // command is set to kGoBreak; its case in McuBreak_ORV clears the hot-plug state.
            if (IsConfirmedHotPlug()) {
                SetMcuRunCmd(run::kGoBreak);
            }
        } else {
            SetMcuRunState(1);
        }
        return qmx::kOk;
    });
}

namespace {
bool (*g_heldRunning)() = nullptr;
}

// Passing null removes the query, since IsMcuRun calls it only when it is set.
void SetRunStateHold(bool (*heldRunning)()) { g_heldRunning = heldRunning; }

uint32_t IsMcuRun()
{
    // Until the first connection is recorded, the stored state is the answer and the target is not
    // asked.
    if (getFirstConnectInfo() == 0) {
        return GetMcuRunState();
    }
    // A poll that fails says stopped, and the kept run state stays.
    const uint8_t mode = GetMcuInfoDataORV()[info::kDebugContinue];
    StatusParts parts;
    if (GetStatData(mode == 0 ? statpart::kJtag : mode == 1 ? statpart::kWisp : 0, &parts) != 0) {
        return 0;
    }
    QMXORV_PROG_DATA state{};
    if (PROT_GetORVPROG(&state) != 0) {
        return 0;
    }
    // While the query says the run is held, a target polled as running counts as running whatever
    // the status flag says, and no break is handled.
    if (g_heldRunning != nullptr && state.running == 1 && g_heldRunning()) {
        SetMcuRunState(1);
        return 1;
    }
    if (mode > 1) {
        // The status has no run flag in this mode: the state stays as it was.
        return GetMcuRunState();
    }
    const uint32_t flag = mode == 0 ? parts.jtag[3] : parts.wisp[3];
    // Taken before the state is overwritten. Flag 0 with stored state 1 is a new break; flag 0
    // with stored state 0 is a target that was already stopped.
    const bool broke = flag == 0 && GetMcuRunState() == 1;
    SetMcuRunState(flag == 1 ? 1 : 0);
    if (broke) {
        if (uint32_t r = McuBreak_ORV()) {
            return r;
        }
    }
    return GetMcuRunState();
}

// Reports why the target stopped, correcting the emulator's answer with what the host knows. The
// outputs are zeroed first, and the query's own result is returned after the corrections.
uint32_t DO_GetORVBRKF(uint32_t* cause, uint32_t* pattern, uint8_t* byte1, uint8_t* byte2)
{
    return RunOperation([&]() -> uint32_t {
        *cause = 0;
        *pattern = 0;
        *byte1 = 0;
        *byte2 = 0;
        uint8_t combination = 0;
        const uint32_t result = PROT_MCU_GetORVBRKF(cause, &combination, byte1, byte2);
        *pattern = combination == 1 || combination == 2 || combination == 5 ? combination : 0;
        const bool softwareHere = SearchBrkPoint(Pc(), GetPbData()) == 1;
        // A software break counts as such only if the host has a break point at the program
        // counter. A break instruction belonging to the user's program is reported as cause 0.
        if (*cause == 1 && !softwareHere) {
            *cause = 0;
        }
        // The run ended on its first step, so the emulator names the step as the cause. It becomes
        // 2 for a pre-execution event at this address, which takes precedence, or 1 for a software
        // break point.
        if (*cause == 4 && GetMcuRunCmd() == run::kGoBreakStepped) {
            int32_t pre = 0;
            SearchEvPreBrkPoint(Pc(), &pre);
            if (pre == 1) {
                *cause = 2;
            } else if (softwareHere) {
                *cause = 1;
            }
        } else if (*cause == 4 && GetMcuRunCmd() == run::kGoToAddrStepped) {
            *cause = 2;
        }
        // Bit 0x10 is dropped only when another cause stands beside it: 0x12 becomes 0x02, but
        // 0x10 alone stays.
        if (GetMcuInfoDataORV()[info::kDebugContinue] == 1 && (*cause & ~0x10u) != 0) {
            *cause &= ~0x10u;
        }
        return result;
    });
}

uint32_t SetPmodeInRomReg2Flg()
{
    // The first version reads the ROM state again only when it may have
    // changed: asked to, while the target runs, or in debug-continue mode.
    if constexpr (qmx::kFirstVersion) {
        if (GetReadPmodeInRomDisRegFlg() != 1 && GetMcuRunState() != 1 &&
            GetMcuInfoDataORV()[info::kDebugContinue] != 1) {
            return qmx::kOk;
        }
    }
    uint32_t rom = 0, bus = 0;
    if (uint32_t r = GetMcuRomExtBusStatInfo(&rom, &bus)) {
        return r;
    }
    // The flag is inverted: it is 1 when the ROM state reads 0.
    SetPmodeInRomDisFlg(rom == 0 ? 1 : 0);
    // The request to read again is cleared only when the target is stopped. A reading taken during
    // a run leaves it standing, so the state is read once more after the stop.
    if (GetMcuRunState() == 0) {
        SetReadPmodeInRomDisRegFlg(0);
    }
    return qmx::kOk;
}
