/*
 * Sets up two trigger inputs and two trigger outputs on the group C pins. Input n is trigger 2 + n
 * and output n is action 6 + n, and a setting lives in three places that must agree: the static
 * state here, the shared trigger tables and the facility registers. The setters and clearers
 * refuse while the MCU runs and finish their checks before changing anything. The configuration
 * must assign the pin first, and an output needs its idle level before it can be linked to
 * triggers. Input and output numbers index two-element arrays and must be 0 or 1.
 */
#include "recorder/ExTriggers.h"

#include <bit>

#include "base/Shims.h"
#include "mcu/RunState.h"
#include "recorder/Configuration.h"
#include "recorder/FacilityCode.h"
#include "recorder/FacilityRegs.h"
#include "base/RecorderServices.h"
#include "recorder/Triggers.h"

namespace recorder {

namespace {

// Kind 0 is a valid setting, so inSet and outSet tell a set pin from an unused one; an idle level
// marks absence with kNoIdleLevel instead.
struct ExTriggerState {
    uint32_t inSet[2]{};
    uint8_t inKind[2]{};
    uint32_t outSet[2]{};
    KtwQynTriggerOut out[2]{};
    uint8_t idleLevel[2]{kNoIdleLevel, kNoIdleLevel};
};

ExTriggerState& State()
{
    static ExTriggerState state;
    return state;
}

constexpr uint32_t kFirstInputTrigger = 2;
constexpr uint32_t kFirstOutputAction = 6;
constexpr uint32_t kIdleLevelDelayMs = 100;

uint32_t InputPin(uint8_t input) { return input == 0 ? 0x200 : 0x400; }
uint32_t OutputPin(uint8_t output) { return output == 0 ? 0x80 : 0x100; }
uint32_t OutputRegister(uint8_t output) { return freg::kTriggerOutput + 4u * output; }
// The nibble of the pin-function register: outputs in bits 0-7, inputs in 8-15.
uint32_t InputNibble(uint8_t input) { return 8 + 4 * input; }
uint32_t OutputNibble(uint8_t output) { return 4 * output; }

bool PinAssigned(uint32_t pin) { return (Facility().configuration.pinsC & pin) != 0; }

uint32_t TypeOfKind(uint8_t kind) { return kind <= 1 ? kLevelType : kPulseType; }

// A trigger's type may change only when no action linked to it needs the other type.
uint32_t TypeChangeCheck(uint32_t trigger, uint32_t type)
{
    // Looks through 32 actions; for trigger 2 the tested bit is 0x4, and the first linked action
    // of the opposite type gives the code.
    for (uint32_t a = 0; a < 32; ++a) {
        const KtwQynAction action = KtwQyn_GetAction(a);
        if ((action.triggers & (uint64_t(1) << trigger)) == 0) {
            continue;
        }
        if (action.type == kPulseType && type == kLevelType) {
            return ktw::kErrLinkedToPulse;
        }
        if (action.type == kLevelType && type == kPulseType) {
            return ktw::kErrLinkedToLevel;
        }
    }
    return ktw::kOk;
}

void SetNibble(uint32_t address, uint32_t shift, uint32_t value)
{
    KtwQyn_ModifyReg(address, value << shift, 0xFu << shift);
}

}  // namespace

uint32_t SetTriggerInWorker(uint8_t input, uint8_t kind)
{
    if (GetMcuRunState() == 1) {
        return ktw::kErrRunning;
    }
    if (!PinAssigned(InputPin(input))) {
        return ktw::kErrPinDisabled;
    }
    const uint32_t trigger = kFirstInputTrigger + input;
    const uint32_t type = TypeOfKind(kind);
    if (const uint32_t r = TypeChangeCheck(trigger, type)) {
        return r;
    }
    State().inSet[input] = 1;
    State().inKind[input] = kind;
    KtwQyn_EnableTrigger(trigger, type);
    // The input's nibble takes the value; of the rest only the other input's
    // nibble stays (and, in the pin functions, the outputs' byte).
    KtwQyn_ModifyReg(freg::kInputKinds, uint32_t(kind) << 4 * input, ~(input == 0 ? 0xF0u : 0x0Fu));
    // Input 0 sets 0x100 and keeps 0xF0FF; input 1 sets 0x1000 and keeps 0x0FFF.
    KtwQyn_ModifyReg(freg::kPinFunctions, 1u << InputNibble(input), ~(input == 0 ? 0xF0FFu : 0x0FFFu));
    KtwQyn_ModifyReg(freg::kControl, 0, 0x80);
    return ktw::kOk;
}

uint32_t GetTriggerInWorker(uint8_t input, uint8_t* kind)
{
    if (State().inSet[input] == 0) {
        return ktw::kErrPinUnused;
    }
    *kind = State().inKind[input];
    return ktw::kOk;
}

uint32_t ClearTriggerInWorker(uint8_t input)
{
    if (GetMcuRunState() == 1) {
        return ktw::kErrRunning;
    }
    if (State().inSet[input] == 0) {
        return ktw::kErrPinUnused;
    }
    const uint32_t trigger = kFirstInputTrigger + input;
    // An input still linked to an action cannot be cleared, as the action would be left with a
    // disabled trigger.
    if (const uint32_t r = KtwQyn_CheckTrigger(1, uint64_t(1) << trigger, 0, 0)) {
        return r;
    }
    State().inSet[input] = 0;
    State().inKind[input] = 0;
    KtwQyn_DisableTrigger(trigger);
    SetNibble(freg::kPinFunctions, InputNibble(input), 0);
    SetNibble(freg::kInputKinds, 4 * input, 0);
    return ktw::kOk;
}

uint32_t SetTriggerOutWorker(uint8_t output, const KtwQynTriggerOut& record)
{
    if (GetMcuRunState() == 1) {
        return ktw::kErrRunning;
    }
    if (!PinAssigned(OutputPin(output))) {
        return ktw::kErrPinDisabled;
    }
    if (State().idleLevel[output] == kNoIdleLevel) {
        return ktw::kErrNoIdleLevel;
    }
    const uint32_t action = kFirstOutputAction + output;
    const uint32_t type = record.mode == 1 ? kPulseType : kLevelType;
    if (const uint32_t r = KtwQyn_CheckTrigger(0, record.triggers, type, action)) {
        return r;
    }
    State().outSet[output] = 1;
    State().out[output] = record;
    if (record.mode == 0) {
        State().out[output].pulseWidth = 1;
    }
    KtwQyn_AddTriggerUsers(uint32_t(std::countr_zero(record.triggers)), uint64_t(1) << action);
    KtwQyn_SetAction(action, type, record.triggers);
    // The register takes the width the host passed, also for a level output.
    const uint32_t bits = (record.mode == 1 ? 0x2u : 0u) | uint32_t(record.pulseWidth) << 16;
    // A pulse of width 5 gives 0x50002, a level output with the same width 0x50000. Bit 0 stays
    // out of the clear mask because it holds the idle level.
    KtwQyn_ModifyReg(OutputRegister(output), bits, ~0x1u);
    return ktw::kOk;
}

uint32_t GetTriggerOutWorker(uint8_t output, KtwQynTriggerOut* record)
{
    if (State().outSet[output] == 0) {
        return ktw::kErrPinUnused;
    }
    *record = State().out[output];
    return ktw::kOk;
}

uint32_t ClearTriggerOutWorker(uint8_t output)
{
    if (GetMcuRunState() == 1) {
        return ktw::kErrRunning;
    }
    if (State().outSet[output] == 0) {
        return ktw::kErrPinUnused;
    }
    const uint32_t action = kFirstOutputAction + output;
    State().out[output] = {};
    State().outSet[output] = 0;
    KtwQyn_ClearAction(action);
    KtwQyn_RemoveTriggerUsers(uint64_t(1) << action);
    // Back to width 1 and level output. Bit 0 and the remembered idle level stay, so the output
    // can be set again without a new level.
    KtwQyn_ModifyReg(OutputRegister(output), 0x10000, ~0x1u);
    return ktw::kOk;
}

uint32_t SetTriggerOutLevelWorker(uint8_t output, uint8_t level)
{
    if (GetMcuRunState() == 1) {
        return ktw::kErrRunning;
    }
    if (!PinAssigned(OutputPin(output))) {
        return ktw::kErrPinDisabled;
    }
    // The pin settles before its idle level changes.
    const uint32_t start = GetTickCount();
    // Unsigned subtraction carries the wait over a wrap of the tick counter: start 0xFFFFFFF0 and
    // now 0x10 give 32 ms. The loop keeps the calling thread busy for the whole wait.
    while (uint32_t(GetTickCount() - start) < kIdleLevelDelayMs) {
    }
    // Bit 0x2 of kTriggerPins is off while the level and pin function change and comes back last.
    // Level 0 sets bit 0 of the output register, any other level clears it.
    KtwQyn_ModifyReg(freg::kTriggerPins, 0, 0x2);
    KtwQyn_ModifyReg(OutputRegister(output), level == 0 ? 0x1 : 0x0, 0x1);
    SetNibble(freg::kPinFunctions, OutputNibble(output), 1);
    KtwQyn_ModifyReg(freg::kControl, 0, 0x80);
    KtwQyn_ModifyReg(freg::kTriggerPins, 0x2, 0);
    State().idleLevel[output] = level;
    return ktw::kOk;
}

uint32_t GetTriggerOutLevelWorker(uint8_t output, uint8_t* level)
{
    if (State().idleLevel[output] == kNoIdleLevel) {
        return ktw::kErrPinUnused;
    }
    *level = State().idleLevel[output];
    return ktw::kOk;
}

bool TriggerInSet(uint8_t input) { return State().inSet[input] != 0; }
bool TriggerOutSet(uint8_t output) { return State().outSet[output] != 0; }

// The configuration check uses this mask to keep a used pin from being dropped: input 0 and output
// 1 give 0x200 | 0x100 = 0x300.
uint32_t TriggerPinsInUse()
{
    uint32_t pins = 0;
    for (uint8_t n = 0; n < 2; ++n) {
        pins |= (TriggerInSet(n) ? InputPin(n) : 0) | (TriggerOutSet(n) ? OutputPin(n) : 0);
    }
    return pins;
}

// Forgets the inputs and outputs but carries the idle levels across. No register is written here,
// so the levels still match what the output registers were given; KtwQyn_ClrExTriggerOutLevels is
// the call that drops them.
void ResetExTriggers()
{
    ExTriggerState& state = State();
    const uint8_t levels[2] = {state.idleLevel[0], state.idleLevel[1]};
    state = ExTriggerState();
    state.idleLevel[0] = levels[0];
    state.idleLevel[1] = levels[1];
}

void KtwQyn_ClrExTriggerOutLevels()
{
    State().idleLevel[0] = kNoIdleLevel;
    State().idleLevel[1] = kNoIdleLevel;
}

}  // namespace recorder
