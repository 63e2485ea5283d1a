/*
 * Keeps the tables that link triggers to actions and decides whether a link is allowed. An event's
 * link is held twice, as a trigger bit in the action's mask and as an action bit in the trigger's
 * users, so both sides must change together. SetEventWorker shows the order: KtwQyn_CheckTrigger
 * first, then the user bit, the action entry and the set flag, which ClearEventWorker takes back.
 * The tables and flags live in one static object reached through State().
 */
#include "recorder/Triggers.h"

#include <bit>

#include "mcu/RunState.h"
#include "recorder/Configuration.h"
#include "recorder/FacilityCode.h"

namespace recorder {

namespace {

struct Tables {
    std::array<KtwQynTrigger, kTableSize> triggers{};
    std::array<KtwQynAction, kTableSize> actions{};
    uint32_t breakSet = 0;
    uint32_t traceStopSet = 0;
};

Tables& State()
{
    static Tables tables;
    return tables;
}

// Which actions each supported trigger may feed: bit n allows action n.
uint32_t Combinations(uint32_t trigger)
{
    // Read by action, only triggers 2, 3 and 11 can feed the break event (10), and only 2 and 3
    // the trace-stop event (11).
    switch (trigger) {
    case 2:
    case 3:
        return 0xF3F;  // 0-5, 8-11
    case 10:
        return 0x0E4;  // 2, 5, 6, 7
    case 11:
        return 0x4C0;  // 6, 7, 10
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
        return 0x0DB;  // 0, 1, 3, 4, 6, 7
    case 19:
        return 0x100;  // 8
    default:
        return 0;
    }
}

// The mask must be nonzero: an empty one gives 64, one past the end of the tables.
uint32_t LowestBit(uint64_t mask) { return uint32_t(std::countr_zero(mask)); }

// Any action other than kBreakAction lands on the trace-stop flag, so pass only the two event
// actions.
uint32_t& SetFlag(uint32_t action) { return action == kBreakAction ? State().breakSet : State().traceStopSet; }

uint32_t UnusedCode(uint32_t action)
{
    return action == kBreakAction ? ktw::kErrBreakEventUnused : ktw::kErrTraceStopUnused;
}

}  // namespace

void KtwQyn_EnableTrigger(uint32_t trigger, uint32_t type)
{
    State().triggers[trigger].enabled = 1;
    State().triggers[trigger].type = type;
}

// Users are kept, so links survive disabling. With the type back at kNoType, a new link is refused
// as disabled rather than for its type.
void KtwQyn_DisableTrigger(uint32_t trigger)
{
    State().triggers[trigger].enabled = 0;
    State().triggers[trigger].type = kNoType;
}

KtwQynTrigger KtwQyn_GetTrigger(uint32_t trigger) { return State().triggers[trigger]; }
KtwQynAction KtwQyn_GetAction(uint32_t action) { return State().actions[action]; }
const std::array<KtwQynAction, kTableSize>& KtwQyn_Actions() { return State().actions; }

void KtwQyn_AddTriggerUsers(uint32_t trigger, uint64_t bits) { State().triggers[trigger].users |= bits; }

// Goes through the triggers instead of using the action's mask, since an event set with trigger 2
// and then 3 has marked both while its mask names only 3. Supported triggers end at 19, so 32
// entries cover them.
void KtwQyn_RemoveTriggerUsers(uint64_t bits)
{
    for (uint32_t t = 0; t < 32; ++t) {
        State().triggers[t].users &= ~bits;
    }
}

void KtwQyn_SetAction(uint32_t action, uint32_t type, uint64_t mask) { State().actions[action] = {1, type, mask}; }

void KtwQyn_ClearAction(uint32_t action) { State().actions[action] = {}; }

// The two event flags lie outside these tables, so a complete reset also needs ResetEvents.
void KtwQyn_ClearTriggerTables()
{
    State().triggers = {};
    State().actions = {};
}

uint32_t KtwQyn_CheckTrigger(uint32_t release, uint64_t mask, uint32_t actionType, uint32_t action)
{
    if (release != 0) {
        return mask != 0 && State().triggers[LowestBit(mask)].users != 0 ? ktw::kErrTriggerLinked : ktw::kOk;
    }
    if (std::popcount(mask) > 1) {
        return ktw::kErrMultipleCauses;
    }
    if (mask == 0) {
        return ktw::kErrNoTrigger;
    }
    const uint32_t t = LowestBit(mask);
    if ((mask & ~kSupportedTriggers) != 0) {
        return ktw::kErrTriggerUnsupported;
    }
    // The range test also keeps the shift below 32. Trigger 11 allows 0x4C0, so action 10 (0x400)
    // passes and action 11 (0x800) is refused.
    if (action >= 32 || (Combinations(t) & (1u << action)) == 0) {
        return ktw::kErrCombination;
    }
    const KtwQynTrigger& trigger = State().triggers[t];
    if (trigger.type != kNoType && trigger.type != actionType && actionType != kEitherType) {
        return actionType == kPulseType ? ktw::kErrPulseForLevel : ktw::kErrLevelForPulse;
    }
    if (trigger.enabled == 0) {
        return ktw::kErrTriggerDisabled;
    }
    return ktw::kOk;
}

uint32_t SetEventWorker(uint32_t action, uint64_t mask)
{
    if (GetMcuRunState() == 1) {
        return ktw::kErrRunning;
    }
    if (action == kTraceStopAction && (Facility().configuration.functions & fn::kTraceStop) == 0) {
        return ktw::kErrTraceStopDisabled;
    }
    // Checked before anything changes, so a refused link leaves the tables as they were, and
    // LowestBit below gets a mask with exactly one bit.
    if (const uint32_t r = KtwQyn_CheckTrigger(0, mask, kEitherType, action)) {
        return r;
    }
    // Setting the event again links the new trigger and leaves the old one
    // linked: it stays in use until the event is cleared.
    KtwQyn_AddTriggerUsers(LowestBit(mask), uint64_t(1) << action);
    KtwQyn_SetAction(action, kEitherType, mask);
    SetFlag(action) = 1;
    return ktw::kOk;
}

uint32_t GetEventWorker(uint32_t action, uint64_t* mask)
{
    if (SetFlag(action) == 0) {
        return UnusedCode(action);
    }
    *mask = State().actions[action].triggers;
    return ktw::kOk;
}

uint32_t ClearEventWorker(uint32_t action)
{
    if (GetMcuRunState() == 1) {
        return ktw::kErrRunning;
    }
    if (SetFlag(action) == 0) {
        return UnusedCode(action);
    }
    KtwQyn_ClearAction(action);
    KtwQyn_RemoveTriggerUsers(uint64_t(1) << action);
    SetFlag(action) = 0;
    return ktw::kOk;
}

bool TraceStopEventSet() { return State().traceStopSet != 0; }

void ResetEvents()
{
    State().breakSet = 0;
    State().traceStopSet = 0;
}

}  // namespace recorder
