/*
 * Covers the calls that depend on the kind of emulator: the measurement counter, the second
 * external power supply and the Veska's extension commands. Two gates check the emulator type
 * first and the run state second, so a wrong type is reported even while the target runs. Calls
 * that do not fit either gate make their own tests. The clock selector is kept on the library side
 * after a successful set, and its getter answers from there.
 */
#include "base/QmxResult.h"
#include "base/RecorderServices.h"
#include "base/Variant.h"
#include "link/EmlMeasure.h"
#include "link/EmuInfo.h"
#include "link/ExPwr2.h"
#include "link/ExportSkeleton.h"
#include "link/QMXEmuCmd.h"
#include "link/VeskaExt.h"
#include "mcu/McuMode.h"
#include "mcu/RunState.h"

namespace {

// The measurement counter belongs to the older emulators.
uint32_t MeasureGate()
{
    if (emu::IsVeskaKind(CachedEmulatorType())) {
        return qmx::kErrEmulatorType;
    }
    // Only run state 1 counts as running; any other value passes.
    return GetMcuRunState() == 1 ? qmx::kErrRunning : qmx::kOk;
}

// The Veska's extension commands, refused while the target runs.
uint32_t VeskaStoppedGate()
{
    // Just the one type passes, whereas MeasureGate turns away every type that IsVeskaKind
    // accepts.
    if (CachedEmulatorType() != emu::kVeska) {
        return qmx::kErrEmulatorType;
    }
    return GetMcuRunState() == 1 ? qmx::kErrRunning : qmx::kOk;
}

}  // namespace

extern "C" uint32_t QMXDurraCmd_SetEMLMECLK(int32_t selector)
{
    return QmxExport([&]() -> uint32_t {
        if (uint32_t r = MeasureGate()) {
            return r;
        }
        if (!MeasureClockAccepted(selector)) {
            return qmx::kErrArgument;
        }
        const uint32_t r = DO_SetEMLMECLK(selector);
        // Kept only after the emulator took it, so the getter never reports a selector whose
        // setting failed.
        if (r == 0) {
            SetEmlMeClk(selector);
        }
        return r;
    });
}

extern "C" uint32_t QMXDurraCmd_GetEMLMECLK(int32_t* selector)
{
    return QmxExport([&]() -> uint32_t {
        if (uint32_t r = MeasureGate()) {
            return r;
        }
        if (selector == nullptr) {
            return qmx::kErrArgument;
        }
        *selector = GetEmlMeClk();
        return qmx::kOk;
    });
}

extern "C" uint32_t QMXDurraCmd_GetEMLMED(uint32_t* count, uint8_t* flag, unsigned long* tick)
{
    return QmxExport([&]() -> uint32_t {
        if (uint32_t r = MeasureGate()) {
            return r;
        }
        if (count == nullptr || flag == nullptr || tick == nullptr) {
            return qmx::kErrArgument;
        }
        return DO_GetEMLMED(count, flag, tick);
    });
}

// A Veska is not refused here: its FPGA takes the clear.
extern "C" uint32_t QMXDurraCmd_ClrEMLMED(void)
{
    return QmxExport([]() -> uint32_t {
        // MeasureGate would refuse the Veska too, so the type and the run state are tested
        // separately here.
        if (CachedEmulatorType() == emu::kVeskaLite) {
            return qmx::kErrEmulatorType;
        }
        if (GetMcuRunState() == 1) {
            return qmx::kErrRunning;
        }
        return DO_ClrEMLMED();
    });
}

extern "C" uint32_t QMXVeskaCmd_EXTPWR2(uint32_t mode, uint8_t value)
{
    return QmxExport([&] {
        bool supplyHeld = false;
        if constexpr (qmx::kWithRecorder) {
            // The supply counts as held only while the recorder's power monitor is set and the
            // target runs. Builds without the recorder always pass false.
            supplyHeld = recorder::KtwQyn_IsPowerMonitorSet() != 0 && GetMcuRunState() == 1;
        }
        // Any nonzero ID code state is passed on as true, unlike QMXORVCmd_SetPMOD, which looks
        // for exactly 1.
        return SwitchExPwr2(mode, value, getIdCodeResultState() != 0, supplyHeld);
    });
}

extern "C" uint32_t QMXVeskaCmd_SetQynConf(int32_t configuration)
{
    return QmxExport([&]() -> uint32_t {
        if (uint32_t r = VeskaStoppedGate()) {
            return r;
        }
        // Only the low byte is passed on: 0x102 goes out as 0x02.
        return DO_SetQynConf(uint8_t(configuration));
    });
}

extern "C" uint32_t QMXVeskaCmd_SetMonitorPointAddr(void)
{
    return QmxExport([]() -> uint32_t {
        if (uint32_t r = VeskaStoppedGate()) {
            return r;
        }
        const auto endian = uint8_t(GetEndianDataORV());
        if constexpr (qmx::kWithRecorder) {
            // The recorder's monitor points of kind 1 follow the byte order.
            const MonitorPointSource points{&recorder::KtwQyn_CountMonitorEvents,
                                            &recorder::KtwQyn_GetMonitorEventEntry};
            return DO_SetMonitorPointAddr(endian, &points);
        }
        return DO_SetMonitorPointAddr(endian);
    });
}
