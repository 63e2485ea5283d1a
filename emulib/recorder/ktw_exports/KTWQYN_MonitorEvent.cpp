/*
 * Exports the monitor event, factor and data calls as thin C entry points. Each hands KtwFrame a
 * gate set, an argument check and a worker, and the worker uses pointers that the check has tested
 * for null. Setting an event goes through kAllGates, the data call has gates of its own, and the
 * remaining calls use kChecksWin.
 */
#include "recorder/CallFrame.h"
#include "recorder/KtwQyn.h"
#include "mcu/RunState.h"
#include "recorder/MonitorPoints.h"

using namespace recorder;

namespace {
// Only the lower end is tested, so numbers from kFirstMonitorPoint up to 255 reach the workers.
bool IsPointNumber(uint8_t number) { return number >= kFirstMonitorPoint; }
bool IsFactorChannel(uint8_t channel) { return channel < kMonitorFactorChannels; }
// The data export gives a pending warning no say in its result.
inline constexpr FrameGates kDataGates{true, true, true, false};
}  // namespace

extern "C" uint32_t KTWQYN_SetMonitorEvent(uint8_t number, const KtwQynMonitorEventSetting* setting)
{
    return KtwFrame(
        kAllGates,
        [&] {
            // The null test must stay ahead of the reads of value and kind. A value of 0 is
            // refused here as a bad argument.
            return IsPointNumber(number) && setting != nullptr && setting->value != 0 &&
                   setting->kind == kMonitorPointKind;
        },
        [&] { return SetMonitorEventWorker(number, *setting); });
}

extern "C" uint32_t KTWQYN_GetMonitorEvent(uint8_t number, KtwQynMonitorEventSetting* setting)
{
    return KtwFrame(
        kChecksWin, [&] { return IsPointNumber(number) && setting != nullptr; },
        [&] { return GetMonitorEventWorker(number, setting); });
}

extern "C" uint32_t KTWQYN_ClrMonitorEvent(uint8_t number)
{
    return KtwFrame(
        kChecksWin, [&] { return IsPointNumber(number); }, [&] { return ClearMonitorEventWorker(number); });
}

extern "C" uint32_t KTWQYN_SetMonitorEventFactor(uint8_t channel, uint8_t value, uint8_t)
{
    return KtwFrame(
        kChecksWin, [&] { return IsFactorChannel(channel); }, [&] { return SetMonitorFactorWorker(channel, value); });
}

extern "C" uint32_t KTWQYN_GetMonitorEventFactor(uint8_t channel, uint8_t* value, uint8_t* second)
{
    return KtwFrame(
        kChecksWin, [&] { return IsFactorChannel(channel) && value != nullptr && second != nullptr; },
        [&] { return GetMonitorFactorWorker(channel, value, second); });
}

extern "C" uint32_t KTWQYN_ClrMonitorEventFactor(uint8_t channel)
{
    return KtwFrame(
        kChecksWin, [&] { return IsFactorChannel(channel); }, [&] { return ClearMonitorFactorWorker(channel); });
}

// A null output would crash the host, so it is refused like a wrong channel.
extern "C" uint32_t KTWQYN_GetMonitorEventData(uint8_t channel, uint8_t, uint64_t* first, uint64_t* second)
{
    return KtwFrame(
        kDataGates, [&] { return channel == 0 && first != nullptr && second != nullptr; },
        [&] {
            *first = 0;
            *second = 0;
            // Both outputs are already 0 by now, so they read 0 with kErrRunning too; a call
            // refused by the check leaves them untouched.
            return GetMcuRunState() == 1 ? ktw::kErrRunning : ktw::kOk;
        });
}
