/*
 * Exports that set, read and clear the CAN monitors and their events on channels 0 and 1. Each
 * hands KtwFrame the gates, an argument check and a worker call, and returns its result. The
 * worker lambdas dereference or pass on the host's pointers, so they rely on the check having
 * passed first.
 */
#include "recorder/CallFrame.h"
#include "recorder/CanMonitors.h"
#include "recorder/KtwQyn.h"

using namespace recorder;

extern "C" uint32_t KTWQYN_SetCANMonitor(uint8_t channel, const KtwQynCanMonitor* monitor)
{
    // The null test must stay ahead of CanMonitorArgumentsValid, which is given the dereferenced
    // record; && stops before it when the pointer is null.
    return KtwFrame(
        kAllGates, [&] { return channel <= 1 && monitor != nullptr && CanMonitorArgumentsValid(*monitor); },
        [&] { return SetCanMonitorWorker(channel, *monitor); });
}

extern "C" uint32_t KTWQYN_GetCANMonitor(uint8_t channel, KtwQynCanMonitor* monitor)
{
    return KtwFrame(
        kAllGates, [&] { return channel <= 1 && monitor != nullptr; },
        [&] { return GetCanMonitorWorker(channel, monitor); });
}

extern "C" uint32_t KTWQYN_ClrCANMonitor(uint8_t channel)
{
    return KtwFrame(
        kAllGates, [&] { return channel <= 1; }, [&] { return ClearCanMonitorWorker(channel); });
}

extern "C" uint32_t KTWQYN_SetCANMonitorEvent(uint8_t channel, const KtwQynCanEvent* event)
{
    return KtwFrame(
        kAllGates, [&] { return channel <= 1 && event != nullptr && CanEventArgumentsValid(*event); },
        [&] { return SetCanEventWorker(channel, *event); });
}

extern "C" uint32_t KTWQYN_GetCANMonitorEvent(uint8_t channel, KtwQynCanEvent* event)
{
    return KtwFrame(
        kAllGates, [&] { return channel <= 1 && event != nullptr; },
        [&] { return GetCanEventWorker(channel, event); });
}

extern "C" uint32_t KTWQYN_ClrCANMonitorEvent(uint8_t channel)
{
    return KtwFrame(
        kAllGates, [&] { return channel <= 1; }, [&] { return ClearCanEventWorker(channel); });
}
