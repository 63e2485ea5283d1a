/*
 * Starts, steps and stops the target, and reads its PROG data and break cause. A start or step
 * first tests its arguments, then passes RunGates, then either ends the first version's
 * single-step state or applies the trusted memory rule. Its DO_ call runs inside ThenReadRomAgain,
 * which asks for a fresh read of the ROM state. In builds with the recorder, hooks travel with the
 * calls: a run hook into the goes, and kStopped into the stop and the PROG read.
 */
#include "base/QMXVeskaORV2.h"
#include "base/Variant.h"
#include "link/EmuInfo.h"
#include "base/FirstGenServices.h"
#include "link/ExportSkeleton.h"
#include "mcu/McuMode.h"
#include "mcu/McuRecords.h"
#include "mcu/McuResult.h"
#include "mcu/RegCache.h"
#include "mcu/RunState.h"
#include "control/FacilityHooks.h"
#include "control/McuReset.h"
#include "control/RunCtl.h"
#include "memory/AddrClass.h"
#include "memory/WorkProgramWrite.h"
#include "mcu/WorkProgram.h"
#include "base/RecorderServices.h"

namespace {

// The limit itself is allowed: with a limit of 0xFFFF, address 0xFFFF passes and 0x10000 is above.
bool AboveLimit(uint32_t address) { return address > GetMcuDefData()[mcu::def::kAddressLimit]; }

// Every run and step: refused while the target runs, and the internal-ROM
// state read first.
uint32_t RunGates()
{
    if (GetMcuRunState() == 1) {
        return qmx::kErrRunning;
    }
    // A nonzero answer from this read ends the command before anything is started.
    return SetPmodeInRomReg2Flg();
}

// A run ends the single-step start state first (first version only).
uint32_t EndStepStateBeforeRun()
{
    if constexpr (qmx::kFirstVersion) {
        return firstgen::EndSingleStepsBeforeRun();
    }
    return qmx::kOk;
}

// Trusted memory cannot be stepped into from outside.
uint32_t TrustedMemoryRule()
{
    // Callers pass RunGates first, so the internal-ROM state has been read before its flag is
    // tested here. A step is refused only when the flag is 0, trusted memory is enabled and the
    // program counter lies in its area.
    const uint32_t pc = RunPcData();
    if (GetPmodeInRomDisFlg() == 0 && GetTMEnable() == 1 && ChkTmArea(pc) == 1) {
        return qmx::kErrTrustedMemory;
    }
    return qmx::kOk;
}

// The operation's result; the ROM state is read again before the next command.
template <class Operation>
uint32_t ThenReadRomAgain(Operation&& operation)
{
    const uint32_t r = operation();
    // Set whether the operation succeeded or not. A command refused by an earlier gate never gets
    // here and leaves the flag alone.
    SetReadPmodeInRomDisRegFlg(1);
    return r;
}

// The facility recorder of a Veska takes its settings to the emulator at
// every go of the host; the go never waits on it.
uint32_t FacilityRunStart()
{
    if constexpr (qmx::kWithRecorder) {
        if (facility::On()) {
            static_cast<void>(recorder::KtwQyn_StartOnGo());
        }
    }
    return qmx::kOk;
}

// A go with breaks writes the work program again after the facility's run
// start, so the emulator can resume from the monitor points' breaks.
uint32_t FacilityRunStartWithBreaks()
{
    if constexpr (qmx::kWithRecorder) {
        if (facility::On()) {
            static_cast<void>(recorder::KtwQyn_StartOnGo());
            // The recorder's answer is dropped, but this one is returned to the go, so unlike
            // FacilityRunStart this hook can report a failure.
            return DO_SetSRM(GetSrmData());
        }
    }
    return qmx::kOk;
}

bool MonitorPointAt(uint32_t address)
{
    if constexpr (qmx::kWithRecorder) {
        return facility::On() && recorder::KtwQyn_FindMonitorEvent(address, recorder::kMonitorPointKind) != 0;
    }
    return false;
}

// DO_GB takes one argument more than the operation type of Go allows. This adapter adds the
// monitor point test, or null without the recorder, so that GB can share the gates in Go.
uint32_t GoWithBreaks(uint32_t startSetting, uint32_t address, RunHook hook)
{
    return DO_GB(startSetting, address, hook, qmx::kWithRecorder ? &MonitorPointAt : nullptr);
}

// Without the recorder the three hooks are null, so the DO_ calls that take them have to accept a
// null hook.
constexpr RunHook kRunStart = qmx::kWithRecorder ? &FacilityRunStart : nullptr;
constexpr RunHook kRunStartWithBreaks = qmx::kWithRecorder ? &FacilityRunStartWithBreaks : nullptr;
constexpr StopHook kStopped = qmx::kWithRecorder ? &facility::Stopped : nullptr;

// Common body of GO and GB, which differ in the operation and the hook. The address is held to the
// limit only when startSetting is 0; with another setting it is passed on without that test.
uint32_t Go(uint32_t startSetting, uint32_t address, uint32_t (*operation)(uint32_t, uint32_t, RunHook),
           RunHook hook = kRunStart)
{
    return QmxExport([&]() -> uint32_t {
        if (startSetting == 0 && AboveLimit(address)) {
            return qmx::kErrArgument;
        }
        if (uint32_t r = RunGates()) {
            return r;
        }
        if (uint32_t r = EndStepStateBeforeRun()) {
            return r;
        }
        return ThenReadRomAgain([&] { return operation(startSetting, address, hook); });
    });
}

// Common body of STEP, with kind 0, and STEPOVER, with kind 1. It does not call
// EndStepStateBeforeRun, so a step leaves the single-step start state of the first version in
// place, where a go ends it.
uint32_t Step(QMXDurra_STEP_DATA* record, uint32_t kind)
{
    return QmxExport([&]() -> uint32_t {
        if (record == nullptr) {
            return qmx::kErrArgument;
        }
        if (uint32_t r = RunGates()) {
            return r;
        }
        if (uint32_t r = TrustedMemoryRule()) {
            return r;
        }
        return ThenReadRomAgain([&] { return DO_STEP(record, kind); });
    });
}

}  // namespace

extern "C" uint32_t QMXMCUCmd_GO(uint32_t startSetting, uint32_t address)
{
    return Go(startSetting, address, [](uint32_t s, uint32_t a, RunHook h) { return DO_GO(s, a, h); });
}
extern "C" uint32_t QMXMCUCmd_GB(uint32_t startSetting, uint32_t address)
{
    return Go(startSetting, address, GoWithBreaks, kRunStartWithBreaks);
}

extern "C" uint32_t QMXMCUCmd_RSTG()
{
    return QmxExport(
        []() -> uint32_t {
            // With no address to test, the gates come first. The warning is cleared ahead of them,
            // so a refused start does not report an older one.
            ClrOsmFwriteWarningFlg();
            if (uint32_t r = RunGates()) {
                return r;
            }
            if (uint32_t r = EndStepStateBeforeRun()) {
                return r;
            }
            return ThenReadRomAgain(DO_RSTG);
        },
        WarningChk_OsmFwrite);
}

extern "C" uint32_t QMXMCUCmd_GPB(uint32_t startSetting, uint32_t start, uint32_t breakAddress)
{
    return QmxExport([&]() -> uint32_t {
        // The break address is tested for every startSetting, the start address only for 0. With a
        // limit of 0xFFFF and startSetting 1, start 0x20000 with break 0x100 passes, while break
        // 0x10000 is refused.
        if ((startSetting == 0 && AboveLimit(start)) || AboveLimit(breakAddress)) {
            return qmx::kErrArgument;
        }
        if (uint32_t r = RunGates()) {
            return r;
        }
        if (uint32_t r = EndStepStateBeforeRun()) {
            return r;
        }
        return ThenReadRomAgain([&] { return DO_GPB(startSetting, start, breakAddress, 0, kRunStart); });
    });
}

extern "C" uint32_t QMXMCUCmd_GPBA(uint32_t startSetting, uint32_t start, uint32_t stop, QMXDurra_STEP_DATA* record)
{
    return QmxExport([&]() -> uint32_t {
        if ((startSetting == 0 && AboveLimit(start)) || AboveLimit(stop) || record == nullptr) {
            return qmx::kErrArgument;
        }
        if (uint32_t r = RunGates()) {
            return r;
        }
        // This go follows the gates of a step: the trusted memory rule applies, and the
        // single-step start state is not ended as GPB does.
        if (uint32_t r = TrustedMemoryRule()) {
            return r;
        }
        return ThenReadRomAgain([&] { return DO_GPBA(startSetting, start, stop, record, kRunStart); });
    });
}

extern "C" uint32_t QMXMCUCmd_STEP(QMXDurra_STEP_DATA* record) { return Step(record, 0); }
extern "C" uint32_t QMXMCUCmd_STEPOVER(QMXDurra_STEP_DATA* record) { return Step(record, 1); }

extern "C" uint32_t QMXMCUCmd_STOP()
{
    return QmxExport([]() -> uint32_t {
        // Any answer but stopped sends the stop.
        if (IsMcuRun() == 0) {
            return qmx::kErrNotRunning;
        }
        return DO_STOP(kStopped);
    });
}

extern "C" uint32_t QMXORVCmd_GetPROG(uint32_t size, QMXORV_PROG_DATA* record)
{
    const bool larger = size > sizeof(QMXORV_PROG_DATA);
    return QmxExportSized(larger, [&]() -> uint32_t {
        if (size < sizeof(QMXORV_PROG_DATA) || record == nullptr) {
            return qmx::kErrArgument;
        }
        // The read goes into a local record, so a failure leaves the host's record untouched. A
        // larger host record is written only up to the size known here.
        QMXORV_PROG_DATA local{};
        if (uint32_t r = DO_GetORVPROG(&local, kStopped)) {
            return r;
        }
        *record = local;
        return qmx::kOk;
    });
}

extern "C" uint32_t QMXORVCmd_GetBRKF(uint32_t* cause, uint32_t* pattern, uint8_t* byte1, uint8_t* byte2)
{
    return QmxExport([&]() -> uint32_t {
        if (cause == nullptr || pattern == nullptr || byte1 == nullptr || byte2 == nullptr) {
            return qmx::kErrArgument;
        }
        // Stricter than RunGates: any state but 0 is refused, not just 1.
        if (GetMcuRunState() != 0) {
            return qmx::kErrRunning;
        }
        return DO_GetORVBRKF(cause, pattern, byte1, byte2);
    });
}

// Only the first version has a single-step start state. Others answer kOk without entering
// QmxExport, so a host can send this and SetSSEN to either.
extern "C" uint32_t QMXMCUCmd_SetSSST()
{
    if constexpr (qmx::kFirstVersion) {
        return QmxExport(firstgen::StartSingleSteps);
    }
    return qmx::kOk;
}

extern "C" uint32_t QMXMCUCmd_SetSSEN()
{
    // Ends the state on request; the goes that call EndStepStateBeforeRun end it by themselves.
    if constexpr (qmx::kFirstVersion) {
        return QmxExport(firstgen::EndSingleSteps);
    }
    return qmx::kOk;
}
