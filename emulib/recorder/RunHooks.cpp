#include "recorder/RunHooks.h"

#include "base/QmxResult.h"
#include "base/Shims.h"
#include "link/VeskaExt.h"
#include "mcu/McuMode.h"
#include "mcu/RunState.h"
#include "control/RunCtl.h"
#include "recorder/CanMonitors.h"
#include "recorder/ExTriggers.h"
#include "recorder/FacilityRegs.h"
#include "recorder/MonitorPoints.h"
#include "recorder/PowerMonitor.h"
#include "base/RecorderServices.h"

namespace recorder {

namespace {

// The facility configuration command and the monitor-point list; the latched
// monitor-point break is cleared once the emulator has taken both.
uint32_t SendConfiguration(uint32_t value)
{
    if (GetMcuRunState() == 1) {
        return qmx::kErrRunning;
    }
    if (const uint32_t r = DO_SetQynConf(uint8_t(value))) {
        return r;
    }
    const MonitorPointSource points{&KtwQyn_CountMonitorEvents, &KtwQyn_GetMonitorEventEntry};
    if (const uint32_t r = DO_SetMonitorPointAddr(uint8_t(GetEndianDataORV()), &points)) {
        return r;
    }
    SetMonitorPointBreakLatched(false);
    return qmx::kOk;
}

bool Bits(uint32_t address, uint32_t mask) { return (KtwQyn_RegValue(address) & mask) == mask; }

// One poll of the drain conditions, in their order. A register that cannot
// be read counts as 0, so a facility out of reach drains only by the clock.
bool Drained()
{
    if (!CanChannelsIdle()) {
        return false;
    }
    return KtwQyn_IsFacilityBreak() == 1 || Bits(freg::kSampleMemory, 0x80000000u) ||
           (Bits(freg::kSamplingStatus, 0x1F) && Bits(freg::kSamplingStatus2, 0x10000));
}

}  // namespace

void ExecuteRunStart(const std::vector<RunStartStep>& steps)
{
    for (const RunStartStep& step : steps) {
        switch (step.kind) {
        case RunStartStep::Modify:
            static_cast<void>(KtwQyn_ModifyReg(step.address, step.set, step.clear));
            break;
        case RunStartStep::Write:
            static_cast<void>(KtwQyn_WriteReg(step.address, step.set));
            break;
        case RunStartStep::SendConfiguration:
            static_cast<void>(SendConfiguration(step.set));
            break;
        case RunStartStep::ProgramPowerMonitor:
            KtwQyn_ProgramPowerMonitor();
            break;
        }
    }
}

uint32_t KtwQyn_IsFacilityBreak()
{
    uint32_t cause = 0, pattern = 0;
    uint8_t byte1 = 0, byte2 = 0;
    // The break factor is read only once the target counts as stopped.
    if (GetMcuRunState() == 0 && DO_GetORVBRKF(&cause, &pattern, &byte1, &byte2) == 0 && (cause & 0x80) != 0) {
        return 1;
    }
    if (MonitorPointBreakLatched()) {
        return 1;
    }
    if ((KtwQyn_RegValue(freg::kMonitorStatus) & 0x4) != 0) {
        SetMonitorPointBreakLatched(true);
        return 1;
    }
    return 0;
}

uint32_t KtwQyn_StartOnGo()
{
    RunStartInputs inputs;
    inputs.configuration = Facility().configuration;
    inputs.actions = KtwQyn_Actions();
    inputs.samplingSources = Facility().samplingSources;
    inputs.trigger12Enabled = KtwQyn_GetTrigger(kTrigger12).enabled != 0;
    inputs.monitorPointsSet = KtwQyn_CountMonitorEvents(kMonitorPointKind) != 0;
    inputs.monitorFactors = MonitorFactorValues();
    inputs.triggerInputSet = TriggerInSet(0) || TriggerInSet(1);
    for (uint8_t c = 0; c < 2; ++c) {
        KtwQynPerfInfo perf;
        if (PerformanceSet(c, &perf)) {
            inputs.performance[c] = perf;
        }
        KtwQynCanMonitor monitor;
        if (CanMonitorSet(c, &monitor)) {
            inputs.canMonitors[c] = monitor;
        }
        KtwQynCanEvent event;
        if (CanEventSet(c, &event)) {
            inputs.canEvents[c] = event;
        }
    }
    inputs.powerMonitorSet = KtwQyn_IsPowerMonitorSet() != 0;
    ExecuteRunStart(PlanRunStart(inputs));
    return qmx::kOk;
}

void KtwQyn_StopOnBreak()
{
    // No access is checked: the facility is told to stop and given its time
    // to drain whatever the emulator answers, and is ended all the same.
    static_cast<void>(KtwQyn_ModifyReg(freg::kControl, 0, 0x1));
    // The polls follow each other without a pause: the facility's last
    // samples are taken as soon as they are there.
    const uint32_t start = GetTickCount();
    while (!Drained() && uint32_t(GetTickCount() - start) < kDrainLimitMs) {
    }
    static_cast<void>(KtwQyn_ModifyReg(freg::kMonitorEnable, 0, 0x1));
    static_cast<void>(KtwQyn_RegValue(freg::kMonitorStatus));
    static_cast<void>(DO_SetQynConf(0));
}

}  // namespace recorder
