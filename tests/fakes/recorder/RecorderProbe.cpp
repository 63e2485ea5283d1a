#include "base/QMXVeskaORV2.h"
#include "recorder/CallFrame.h"
#include "recorder/Triggers.h"

// Two entry points a test build of the emulator DLL adds beside the real
// recorder: what no export reaches yet (a trigger that a later facility's
// setter enables, and a worker that ends with a chosen code), so that tests
// through the export table can reach every path of the frame and the tables.

extern "C" QMX_EXPORT void RecorderProbe_EnableTrigger(uint32_t trigger, uint32_t type)
{
    recorder::KtwQyn_EnableTrigger(trigger, type);
}

// A framed call without the switch gate whose worker returns code.
extern "C" QMX_EXPORT uint32_t RecorderProbe_Frame(uint32_t code)
{
    return recorder::KtwFrame(recorder::kWithoutSwitch, recorder::kNoChecks, [code] { return code; });
}
