/*
 * Decides whether a new facility configuration may be stored, and holds the process-wide state
 * that other facility settings are checked against. SetConfigurationWorker gathers run state,
 * supply mode, stored record and current users into a ConfigurationContext, and CheckConfiguration
 * judges the new record from that snapshot alone. An accepted record goes through StoredAfter,
 * which holds on to the pins chosen first. Switching the facility off drops the settings but not
 * the pins; KtwQyn_InitConfiguration opens the pin choice again.
 */
#include "recorder/Configuration.h"

#include <bit>

#include "link/EmuInfo.h"
#include "link/ExPwr2.h"
#include "mcu/McuMode.h"
#include "mcu/RunState.h"
#include "recorder/CallFrame.h"
#include "recorder/CanMonitors.h"
#include "recorder/ExTriggers.h"
#include "recorder/FacilityCode.h"
#include "recorder/PowerMonitor.h"
#include "recorder/MonitorPoints.h"
#include "recorder/Performance.h"
#include "base/RecorderServices.h"
#include "recorder/Triggers.h"

namespace recorder {

namespace {

bool MoreThanOneBit(uint32_t v) { return std::popcount(v) > 1; }

// Groups A and B allow one pin each at most, while group C may combine pins of one use: pinsC
// 0x180 passes with both trigger outputs, 0x880 mixes the two uses and is refused.
bool PinConflict(const KtwQynConfiguration& c)
{
    return MoreThanOneBit(c.pinsA) || MoreThanOneBit(c.pinsB) ||
           ((c.pinsC & pins::kTriggerLines) != 0 && (c.pinsC & pins::kOtherUseC) != 0);
}

// kExclusive shuts out 0x2000, 0x4000, monitor points and the trace stop, and the last two also
// shut out each other. Mode 4 with a pin from 0x70 tolerates no pin in the other groups and no
// function.
bool ExclusiveClash(const KtwQynConfiguration& c)
{
    const uint32_t f = c.functions;
    return ((f & fn::kExclusive) != 0 && (f & (0x2000 | 0x4000 | fn::kMonitorPoints | fn::kTraceStop)) != 0) ||
           ((f & fn::kMonitorPoints) != 0 && (f & fn::kTraceStop) != 0) ||
           (c.mode == 4 && (c.pinsA & 0x70) != 0 && (c.pinsB != 0 || c.pinsC != 0 || c.functions != 0));
}

// Each request needs its bit in the capability words. By default c3 = 7 admits modes 1 to 3 and
// refuses 4, which needs 0x8; mode 0 needs no bit. The default c1 has its low seven bits clear, so
// a pin in group A or B is refused, while bit 0x80 lets the trigger lines pass.
bool Supported(const KtwQynConfiguration& c, const Capabilities& caps)
{
    if (c.mode >= 1 && c.mode <= 4 && (caps.c3 & (1u << (c.mode - 1))) == 0) {
        return false;
    }
    if ((c.pinsA & ~caps.c1) != 0 || (c.pinsB & ~caps.c1) != 0) {
        return false;
    }
    if ((c.pinsC & pins::kTriggerLines) != 0 && (caps.c1 & 0x80) == 0) {
        return false;
    }
    if ((c.pinsC & pins::kOtherUseC) != 0 && (caps.c1 & 0x800) == 0) {
        return false;
    }
    struct Need {
        uint32_t function;
        const uint32_t* mask;
        uint32_t bit;
    };
    const Need needs[] = {
        {fn::kTrigger12, &caps.c1, 0x400000}, {fn::kMonitorPoints, &caps.c2, 0x4}, {0x2000, &caps.c1, 0x2000},
        {0x4000, &caps.c1, 0x4000},           {fn::kCurrent, &caps.c1, 0x8000},    {0x10000, &caps.c1, 0x10000},
        {0x20000, &caps.c2, 0x2},             {fn::kExclusive, &caps.c2, 0x1},     {fn::kTraceStop, &caps.c1, 0x2000000},
    };
    for (const Need& need : needs) {
        if ((c.functions & need.function) != 0 && (*need.mask & need.bit) == 0) {
            return false;
        }
    }
    return true;
}

// kCurrent settles the result before the pins are looked at: supply 1 is accepted with it, but
// refused for a record that has pins and no kCurrent.
uint32_t SupplyCheck(const KtwQynConfiguration& c, uint32_t supply)
{
    if ((c.functions & fn::kCurrent) != 0) {
        return supply == 1 || supply == 2 || supply == 4 ? ktw::kOk : ktw::kErrNoTargetSupply;
    }
    if ((c.pinsA | c.pinsB | c.pinsC) != 0 && !(supply == 2 || supply == 3 || supply == 4)) {
        return ktw::kErrNoInterfaceSupply;
    }
    return ktw::kOk;
}

bool Dropped(uint32_t stored, uint32_t next, uint32_t bit) { return (stored & bit) != 0 && (next & bit) == 0; }

// A loss counts when a bit was stored, is absent from the new record and has a user now. Stored
// pinsC 0x180, new 0x100 and 0x80 in use leave 0x80, so the record is refused.
bool DropsUsedFunction(const KtwQynConfiguration& next, const ConfigurationContext& context)
{
    const uint32_t had = context.stored.functions;
    const KtwQynConfiguration& was = context.stored;
    const bool pinsDropped = (was.pinsA & ~next.pinsA & context.pinsAInUse) != 0 ||
                             (was.pinsB & ~next.pinsB & context.pinsBInUse) != 0 ||
                             (was.pinsC & ~next.pinsC & context.pinsCInUse) != 0;
    return pinsDropped || (Dropped(had, next.functions, fn::kTrigger12) && context.trigger12Linked) ||
           (Dropped(had, next.functions, fn::kMonitorPoints) && context.monitorPointSet) ||
           (Dropped(had, next.functions, fn::kTraceStop) && context.traceStopSet) ||
           (Dropped(had, next.functions, fn::kCurrent) && context.powerMonitorSet);
}

}  // namespace

// Accepts pin bits up to 0x40 in A, up to 0x8 in B and 0x80 to 0x1000 in C, and function bits
// 0x800 to 0x80000. word1 and word2 may hold any value.
bool ConfigurationArgumentsValid(const KtwQynConfiguration& c)
{
    return c.mode <= 4 && (c.pinsA & ~0x7Fu) == 0 && (c.pinsB & ~0xFu) == 0 && (c.pinsC & ~0x1F80u) == 0 &&
           (c.functions & 0xFFF007FFu) == 0;
}

// The first failed test gives the code, so the order settles what the caller sees when a record
// breaks several rules. kOk must stay 0 for the supply result to work as a condition.
uint32_t CheckConfiguration(const KtwQynConfiguration& next, const ConfigurationContext& context)
{
    if (context.running) {
        return ktw::kErrRunning;
    }
    if (PinConflict(next)) {
        return ktw::kErrPinConflict;
    }
    if (ExclusiveClash(next)) {
        return ktw::kErrExclusive;
    }
    if (!Supported(next, context.capabilities)) {
        return ktw::kErrUnsupported;
    }
    if (const uint32_t r = SupplyCheck(next, context.supplyMode)) {
        return r;
    }
    if (DropsUsedFunction(next, context)) {
        return ktw::kErrFunctionInUse;
    }
    return ktw::kOk;
}

// The pin assignment is fixed by the first configuration after a session
// start or a clear: a later record may ask for other pins and is stored
// without them.
KtwQynConfiguration StoredAfter(const KtwQynConfiguration& next, const ConfigurationContext& context)
{
    KtwQynConfiguration stored = next;
    if (!context.firstStore) {
        stored.pinsA = context.stored.pinsA;
        stored.pinsB = context.stored.pinsB;
        stored.pinsC = context.stored.pinsC;
    }
    return stored;
}

uint32_t CheckSamplingSources(uint32_t mask, const KtwQynConfiguration& c)
{
    const bool refused = ((mask & 0x1) != 0 && (c.functions & fn::kCurrent) == 0) ||
                         ((mask & 0x2) != 0 && (c.pinsA & 0x1) == 0) || ((mask & 0x4) != 0 && (c.pinsB & 0x1) == 0) ||
                         ((mask & 0x10) != 0 && (c.functions & (fn::kMonitorPoints | fn::kExclusive)) == 0);
    return refused ? ktw::kErrSourceDisabled : ktw::kOk;
}

FacilityState& Facility()
{
    static FacilityState state;
    return state;
}

uint32_t SetSwitchWorker(uint8_t value)
{
    if (CachedEmulatorType() != emu::kVeska) {
        return ktw::kErrOtherEmulator;
    }
    if (GetMcuRunState() == 1) {
        return ktw::kErrRunning;
    }
    // Read before the old value is overwritten. The step from 1 to 0 triggers the reset, so
    // writing 0 again leaves the settings alone.
    const bool goesOff = Facility().facilitySwitch == 1 && value == 0;
    Facility().facilitySwitch = value;
    if (goesOff) {
        KtwQyn_ResetSettings();
    }
    return ktw::kOk;
}

uint32_t SetConfigurationWorker(const KtwQynConfiguration& next)
{
    FacilityState& state = Facility();
    ConfigurationContext context;
    context.running = GetMcuRunState() == 1;
    context.supplyMode = GetExPwr2Mode();
    context.stored = state.configuration;
    context.firstStore = state.firstStore != 0;
    context.trigger12Linked = KtwQyn_CheckTrigger(1, uint64_t(1) << kTrigger12, 0, 0) != 0;
    context.monitorPointSet = KtwQyn_CountMonitorEvents(kMonitorPointKind) != 0;
    context.traceStopSet = TraceStopEventSet();
    context.pinsAInUse = CanMonitorSet(0) ? 0x1 : 0;
    context.pinsBInUse = CanMonitorSet(1) ? 0x1 : 0;
    context.pinsCInUse = TriggerPinsInUse();
    context.capabilities = state.capabilities;
    context.powerMonitorSet = KtwQyn_IsPowerMonitorSet() != 0;
    if (const uint32_t r = CheckConfiguration(next, context)) {
        return r;
    }
    // Nothing changes until the check has passed, so a refused record leaves trigger 12, the
    // stored record and the right to choose pins as they were.
    if ((next.functions & fn::kTrigger12) != 0) {
        KtwQyn_EnableTrigger(kTrigger12, kPulseType);
    } else {
        KtwQyn_DisableTrigger(kTrigger12);
    }
    state.configuration = StoredAfter(next, context);
    state.firstStore = 0;
    return ktw::kOk;
}

uint32_t SetSamplingSourceWorker(uint32_t mask)
{
    if (const uint32_t r = CheckSamplingSources(mask, Facility().configuration)) {
        return r;
    }
    Facility().samplingSources = mask;
    return ktw::kOk;
}

uint32_t KtwQyn_CheckConnected() { return getIdCodeResultState() != 0 ? ktw::kOk : ktw::kErrNotConnected; }

int32_t KtwQyn_IsSwitchOn() { return Facility().facilitySwitch == 1 ? 1 : 0; }

// With firstStore back at 1 the next accepted record stores its own pins. Mode and functions stay.
void KtwQyn_InitConfiguration()
{
    FacilityState& state = Facility();
    state.firstStore = 1;
    state.configuration.pinsA = 0;
    state.configuration.pinsB = 0;
    state.configuration.pinsC = 0;
}

// The pins survive and firstStore is not touched, so a record stored after the reset still follows
// the earlier pin choice.
void KtwQyn_ResetSettings()
{
    FacilityState& state = Facility();
    state.facilitySwitch = 0;
    const KtwQynConfiguration pinsOnly{0, 0, 0, state.configuration.pinsA, state.configuration.pinsB,
                                       state.configuration.pinsC, 0};
    state.configuration = pinsOnly;
    ResetPerformance();
    ResetExTriggers();
    ResetEvents();
    ResetCanMonitors();
    ResetMonitorPoints();
    KtwQyn_ClearTriggerTables();
    ResetPowerMonitor();
}

}  // namespace recorder
