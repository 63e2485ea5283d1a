/*
 * Exports for the break and trace-stop events, thin wrappers that differ in the action number they
 * give to the shared SetEvent, GetEvent and ClearEvent helpers. Those run the event workers inside
 * KtwFrame under kAllGates.
 */
#include "recorder/CallFrame.h"
#include "recorder/KtwQyn.h"
#include "recorder/Triggers.h"

using namespace recorder;

namespace {

uint32_t SetEvent(uint32_t action, uint64_t triggers)
{
    // No argument check is made here: KtwQyn_CheckTrigger judges the mask inside the worker and
    // has separate codes for an empty, multiple or unsupported trigger.
    return KtwFrame(kAllGates, kNoChecks, [&] { return SetEventWorker(action, triggers); });
}

uint32_t GetEvent(uint32_t action, uint64_t* triggers, uint32_t* reserved)
{
    return KtwFrame(
        kAllGates, [&] { return triggers != nullptr && reserved != nullptr; },
        [&] {
            const uint32_t r = GetEventWorker(action, triggers);
            // On failure neither output is written, since GetEventWorker fills the mask only on
            // success.
            if (r == 0) {
                *reserved = 0;
            }
            return r;
        });
}

uint32_t ClearEvent(uint32_t action)
{
    return KtwFrame(kAllGates, kNoChecks, [&] { return ClearEventWorker(action); });
}

}  // namespace

extern "C" uint32_t KTWQYN_SetBreakEvent(uint64_t triggers, uint32_t) { return SetEvent(kBreakAction, triggers); }
extern "C" uint32_t KTWQYN_GetBreakEvent(uint64_t* triggers, uint32_t* reserved)
{
    return GetEvent(kBreakAction, triggers, reserved);
}
extern "C" uint32_t KTWQYN_ClrBreakEvent() { return ClearEvent(kBreakAction); }

extern "C" uint32_t KTWQYN_SetStopTraceEvent(uint64_t triggers, uint32_t)
{
    return SetEvent(kTraceStopAction, triggers);
}
extern "C" uint32_t KTWQYN_GetStopTraceEvent(uint64_t* triggers, uint32_t* reserved)
{
    return GetEvent(kTraceStopAction, triggers, reserved);
}
extern "C" uint32_t KTWQYN_ClrStopTraceEvent() { return ClearEvent(kTraceStopAction); }
