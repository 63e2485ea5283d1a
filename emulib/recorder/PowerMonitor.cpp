/*
 * Holds the current monitor's setting and its event, and writes both to the registers at run
 * start. The set and clear workers only change the stored state and the trigger and action links;
 * KtwQyn_ProgramPowerMonitor later calibrates, converts the thresholds with that calibration and
 * programs the converter. An event can be set only on top of a monitor and must be cleared before
 * it. The calibration lives in a separate static, so resetting the monitor does not touch it.
 */
#include "recorder/PowerMonitor.h"

#include <bit>

#include "base/RecorderServices.h"
#include "base/Shims.h"
#include "link/ExPwr2.h"
#include "mcu/RunState.h"
#include "recorder/CodeMap.h"
#include "recorder/Configuration.h"
#include "recorder/FacilityCode.h"
#include "recorder/FacilityRegs.h"
#include "recorder/Triggers.h"

namespace recorder {

namespace {

constexpr uint32_t kStartAction = 8;
// The start link's bit in a trigger's user mask has the number of its action, 8.
constexpr uint64_t kStartUser = uint64_t(1) << kStartAction;
// Bits 16 to 29 hold the divider; the largest one, 14999, fits in these 14 bits.
constexpr uint32_t kDividerBits = 0x3FFF0000;
constexpr uint32_t kInputSelectBits = 0xC000;
constexpr uint32_t kDone = 0x80000000;
constexpr uint32_t kConversionPolls = 10;

struct PowerState {
    uint32_t set = 0;
    KtwQynPowerMonitor monitor{};
    uint32_t eventSet = 0;
    // Which of the two event triggers the event occupies. It returns to the level trigger on
    // clearing, in step with the default kind 0.
    uint32_t eventTrigger = kLevelEventTrigger;
    KtwQynPowerEvent event{};
};

PowerState& State()
{
    static PowerState state;
    return state;
}

bool Running() { return GetMcuRunState() == 1; }
bool CurrentEnabled() { return (Facility().configuration.functions & fn::kCurrent) != 0; }
// Kinds 0 and 1 act as a level and use trigger 10; the others are pulses and use trigger 11.
bool LevelKind(uint8_t kind) { return kind <= 1; }

// One calibration conversion with an input select: the four result
// registers once the converter reported done, or once the wait gave up.
// Register accesses report no failure here; a failed read gives 0.
void Convert(uint32_t select, uint32_t (&results)[4])
{
    KtwQyn_ModifyReg(freg::kControl, 0, 0x10);
    // The clear mask covers the whole divider and input select, so nothing of an earlier
    // conversion or monitor setting mixes with the new values. The divider here is 0x95 = 149, the
    // same as for range 4.
    KtwQyn_ModifyReg(preg::kControl, 0x950000 | select | 0x1 | 0x40000000, kDividerBits | 0x4 | kInputSelectBits);
    // The done bit is tested before each sleep, so a finished conversion costs no wait and a stuck
    // one ends after ten sleeps.
    for (uint32_t poll = 0; (KtwQyn_RegValue(preg::kControl) & kDone) == 0 && poll < kConversionPolls; ++poll) {
        Sleep(1);
    }
    for (uint32_t i = 0; i < 4; ++i) {
        results[i] = KtwQyn_RegValue(preg::kResults + 4 * i) & 0xFFF;
    }
}

// Two conversions with one input select: the mean of the last one's results.
double Average(uint32_t select)
{
    uint32_t results[4] = {};
    // These results are overwritten by the second conversion and do not enter the mean.
    Convert(select, results);
    Convert(select, results);
    return (double(results[0]) + results[1] + results[2] + results[3]) / 4;
}

// The run start's calibration, from whatever the result registers hold.
// The last conversion leaves the input select that the monitor then uses.
void Calibrate()
{
    const double a1 = Average(0);
    const double a2 = Average(0xC000);
    uint32_t unused[4] = {};
    // This also takes away bit 15, which the 0xC000 conversion set. The monitor's own control
    // write only sets 0x4000 and clears no input select bits, so it relies on this step.
    Convert(0x4000, unused);
    PowerCalibration& c = MutablePowerCalibration();
    c.A1 = a1;
    c.A2 = a2;
    c.O = CalibrationOffset(GetExPwr2Val(), c.P);
    c.G = CalibrationGain(a1, a2);
    c.calibrated = true;
}

}  // namespace

PowerCalibration& MutablePowerCalibration()
{
    static PowerCalibration state;
    return state;
}

const PowerCalibration& PowerCalibrationState() { return MutablePowerCalibration(); }

bool PowerMonitorArgumentsValid(const KtwQynPowerMonitor& m) { return m.range <= 10 && m.startOnTrigger <= 1; }

bool PowerEventArgumentsValid(const KtwQynPowerEvent& e)
{
    // Kind 4 needs valueA below valueB, and kind 5 a nonzero valueB; the other kinds accept any
    // pair.
    return e.kind <= 5 && e.lower < e.upper && !(e.kind == 4 && e.valueA >= e.valueB) &&
           !(e.kind == 5 && e.valueB == 0);
}

uint32_t RangeDivider(uint8_t range)
{
    constexpr uint32_t kDividers[11] = {15, 15, 29, 74, 149, 299, 749, 1499, 2999, 7499, 14999};
    // A code above 10 falls back to the divider of code 0.
    return kDividers[range <= 10 ? range : 0];
}

uint32_t EventKindCode(uint8_t kind) { return LevelKind(kind) ? kind : kind + 6u; }

uint32_t SetPowerMonitorWorker(const KtwQynPowerMonitor& m)
{
    if (!CurrentEnabled()) {
        return ktw::kErrCurrentDisabled;
    }
    if (Running()) {
        return ktw::kErrRunning;
    }
    if (m.startOnTrigger == 1) {
        // The check comes before any link or state changes, so a refused trigger mask keeps the
        // previous monitor.
        if (const uint32_t r = KtwQyn_CheckTrigger(0, m.triggerMask, kLevelType, kStartAction)) {
            return r;
        }
        // A trigger that started sampling before keeps its users bit until
        // the monitor is cleared or set to start without a trigger.
        KtwQyn_AddTriggerUsers(uint32_t(std::countr_zero(m.triggerMask)), kStartUser);
        KtwQyn_SetAction(kStartAction, kLevelType, m.triggerMask);
    } else {
        KtwQyn_ClearAction(kStartAction);
        KtwQyn_RemoveTriggerUsers(kStartUser);
    }
    State().set = 1;
    State().monitor = m;
    return ktw::kOk;
}

uint32_t GetPowerMonitorWorker(KtwQynPowerMonitor* m)
{
    if (State().set == 0) {
        return ktw::kErrCurrentUnused;
    }
    *m = State().monitor;
    return ktw::kOk;
}

uint32_t ClrPowerMonitorWorker()
{
    if (State().set == 0) {
        return ktw::kErrCurrentUnused;
    }
    if (Running()) {
        return ktw::kErrRunning;
    }
    // The event has to go first, which keeps the rule that a set event has a set monitor under it.
    if (State().eventSet != 0) {
        return ktw::kErrTriggerLinked;
    }
    KtwQyn_RemoveTriggerUsers(kStartUser);
    KtwQyn_ClearAction(kStartAction);
    State().set = 0;
    State().monitor = KtwQynPowerMonitor{};
    return ktw::kOk;
}

uint32_t SetPowerEventWorker(const KtwQynPowerEvent& e)
{
    if (Running()) {
        return ktw::kErrRunning;
    }
    if (State().set == 0) {
        return ktw::kErrCurrentUnused;
    }
    const bool level = LevelKind(e.kind);
    // Changing between level and pulse kinds moves the event to the other trigger. Going from kind
    // 0 to kind 3, for instance, takes trigger 11 and gives up trigger 10.
    const uint32_t givenUp = level ? kPulseEventTrigger : kLevelEventTrigger;
    const uint32_t taken = level ? kLevelEventTrigger : kPulseEventTrigger;
    for (uint32_t i = 0; i < 32; ++i) {
        const KtwQynAction action = KtwQyn_GetAction(i);
        // Only actions linked to the trigger being given up matter. One that is fixed to the other
        // type refuses the change, and one that accepts either type is checked against the trigger
        // being taken. All refusals come before the state is written.
        if ((action.triggers & (uint64_t(1) << givenUp)) == 0) {
            continue;
        }
        if (action.type == kPulseType && level) {
            return ktw::kErrPulseUser;
        }
        if (action.type == kLevelType && !level) {
            return ktw::kErrLevelUser;
        }
        if (action.type == kEitherType) {
            if (const uint32_t r =
                    KtwQyn_CheckTrigger(0, uint64_t(1) << taken, level ? kLevelType : kPulseType, i)) {
                return r;
            }
        }
    }
    State().eventSet = 1;
    State().event = e;
    State().eventTrigger = taken;
    KtwQyn_EnableTrigger(taken, level ? kLevelType : kPulseType);
    KtwQyn_DisableTrigger(givenUp);
    return ktw::kOk;
}

uint32_t GetPowerEventWorker(KtwQynPowerEvent* e)
{
    if (State().eventSet == 0) {
        return ktw::kErrCurrentUnused;
    }
    *e = State().event;
    return ktw::kOk;
}

uint32_t ClrPowerEventWorker()
{
    if (State().eventSet == 0) {
        return ktw::kErrCurrentUnused;
    }
    if (Running()) {
        return ktw::kErrRunning;
    }
    // Any nonzero answer is reported as a linked trigger, whatever its own code says.
    if (KtwQyn_CheckTrigger(1, uint64_t(1) << State().eventTrigger, 0, 0) != 0) {
        return ktw::kErrTriggerLinked;
    }
    KtwQyn_DisableTrigger(State().eventTrigger);
    State().eventSet = 0;
    State().event = KtwQynPowerEvent{};
    State().eventTrigger = kLevelEventTrigger;
    return ktw::kOk;
}

uint32_t GetPowerDataRangeWorker(uint32_t* first, uint32_t* second)
{
    if (!CurrentEnabled()) {
        return ktw::kErrCurrentDisabled;
    }
    if (Running()) {
        return ktw::kErrRunning;
    }
    uint32_t range = 0;
    if (const uint32_t r = KtwQyn_ReadReg(preg::kDataRange, &range)) {
        return KtwQyn_MapEmulatorCode(r);
    }
    // The first field at full scale with the second at 0 is reported as 0 for both. Converted
    // without calibration, the first would read 329919 microamperes.
    if (range == 0xFFF) {
        *first = *second = 0;
        return ktw::kOk;
    }
    const bool wanted = CalibrationWanted();
    *first = CountToMicroamps(range & 0xFFF, PowerCalibrationState(), wanted);
    *second = CountToMicroamps((range >> 16) & 0xFFF, PowerCalibrationState(), wanted);
    return ktw::kOk;
}

void ResetPowerMonitor() { State() = PowerState{}; }

int32_t KtwQyn_IsPowerMonitorSet() { return State().set != 0 ? 1 : 0; }

void KtwQyn_ProgramPowerMonitor()
{
    // The calibration must run first: the thresholds below are converted with its gain and offset,
    // and its conversions overwrite the divider that is set next.
    Calibrate();
    const PowerState& s = State();
    const uint32_t divider = RangeDivider(s.monitor.range) << 16;
    static_cast<void>(KtwQyn_ModifyReg(
        preg::kControl, (s.monitor.startOnTrigger != 0 ? 0x2 : 0) | 0x4000 | 0x4 | divider, kDividerBits));
    // Without a set event this is the default one, whose thresholds 0 and 0xFFFF become counts 0
    // and 0xFFF in the plain conversion, the converter's full range.
    const KtwQynPowerEvent& e = s.event;
    static_cast<void>(KtwQyn_ModifyReg(preg::kEventKind, 0, 0xF));
    static_cast<void>(KtwQyn_WriteReg(preg::kEventKind, EventKindCode(e.kind)));
    const bool wanted = CalibrationWanted();
    const uint32_t lower = ThresholdToCount(e.lower, false, PowerCalibrationState(), wanted);
    const uint32_t upper = ThresholdToCount(e.upper, true, PowerCalibrationState(), wanted);
    static_cast<void>(KtwQyn_ModifyReg(preg::kThresholds, upper << 16 | lower, 0x0FFF0FFF));
    static_cast<void>(KtwQyn_WriteReg(preg::kEventValues, uint32_t(e.valueA) << 16 | e.valueB));
    const bool eventTriggerOn = KtwQyn_GetTrigger(kLevelEventTrigger).enabled != 0 ||
                                KtwQyn_GetTrigger(kPulseEventTrigger).enabled != 0;
    const uint32_t eventBits = (s.monitor.startOnTrigger != 0 ? 0x2u : 0) | (eventTriggerOn ? 0x1u : 0);
    // Setting the wanted bits and clearing the rest of 0x3 fixes both: an event without a start
    // trigger sets 0x1 and clears 0x2.
    static_cast<void>(KtwQyn_ModifyReg(preg::kEventControl, eventBits, 0x3 & ~eventBits));
    static_cast<void>(KtwQyn_ModifyReg(freg::kControl, 0, 0x10));
    // Bit 0 comes last, when the divider, thresholds and event bits are already in place.
    static_cast<void>(KtwQyn_ModifyReg(preg::kControl, 0x1, 0));
}

void KtwQyn_ClrPowerCalibState()
{
    PowerCalibration& c = MutablePowerCalibration();
    // K and the points P stay, and with the flag off both conversions return to the plain formula.
    c.A1 = c.A2 = c.O = c.G = 0;
    c.calibrated = false;
}

// The emulator offers no command that gives its stored calibration points,
// so every session uses the points the emulators are delivered with.
void KtwQyn_InitPowerCalib()
{
    PowerCalibration& c = MutablePowerCalibration();
    // A default-constructed record supplies the values, so they are stated only in the struct.
    // Measured gain, offset and flag are not touched.
    const PowerCalibration defaults;
    for (int i = 0; i < 5; ++i) {
        c.P[i] = defaults.P[i];
    }
    c.K = defaults.K;
}

}  // namespace recorder
