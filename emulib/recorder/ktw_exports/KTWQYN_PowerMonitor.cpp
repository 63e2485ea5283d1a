/*
 * Exports the calls for the power monitor, its event and its data range. Setters check the pointer
 * first and then the contents, getters check the pointer alone, and the clear calls take no
 * arguments and so pass kNoChecks.
 */
#include <initializer_list>

#include "recorder/CallFrame.h"
#include "recorder/KtwQyn.h"
#include "recorder/PowerMonitor.h"

using namespace recorder;

extern "C" uint32_t KTWQYN_SetPowerMonitor(const KtwQynPowerMonitor* monitor)
{
    return KtwFrame(
        kAllGates, [&] { return monitor != nullptr && PowerMonitorArgumentsValid(*monitor); },
        [&] { return SetPowerMonitorWorker(*monitor); });
}

extern "C" uint32_t KTWQYN_GetPowerMonitor(KtwQynPowerMonitor* monitor)
{
    return KtwFrame(
        kAllGates, [&] { return monitor != nullptr; }, [&] { return GetPowerMonitorWorker(monitor); });
}

extern "C" uint32_t KTWQYN_ClrPowerMonitor(void)
{
    return KtwFrame(kAllGates, kNoChecks, [] { return ClrPowerMonitorWorker(); });
}

extern "C" uint32_t KTWQYN_SetPowerMonitorEvent(const KtwQynPowerEvent* event)
{
    return KtwFrame(
        kAllGates, [&] { return event != nullptr && PowerEventArgumentsValid(*event); },
        [&] { return SetPowerEventWorker(*event); });
}

extern "C" uint32_t KTWQYN_GetPowerMonitorEvent(KtwQynPowerEvent* event)
{
    return KtwFrame(
        kAllGates, [&] { return event != nullptr; }, [&] { return GetPowerEventWorker(event); });
}

extern "C" uint32_t KTWQYN_ClrPowerMonitorEvent(void)
{
    return KtwFrame(kAllGates, kNoChecks, [] { return ClrPowerEventWorker(); });
}

extern "C" uint32_t KTWQYN_GetPowerMonitorDataRange(uint32_t* first, uint32_t* second)
{
    // The outputs given read 0 whatever the frame decides.
    for (uint32_t* out : {first, second}) {
        // Each pointer is tested by itself: with first given and second null, first is still set
        // to 0 before the check below refuses the call.
        if (out != nullptr) {
            *out = 0;
        }
    }
    // The worker needs both pointers, so one missing output is enough to refuse the call.
    return KtwFrame(
        kAllGates, [&] { return first != nullptr && second != nullptr; },
        [&] { return GetPowerDataRangeWorker(first, second); });
}
