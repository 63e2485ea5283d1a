/*
 * Exports the set, get and clear calls for performance settings and data on channels 0 and 1. Each
 * passes its argument check and its worker to KtwFrame under kAllGates.
 */
#include "recorder/CallFrame.h"
#include "recorder/KtwQyn.h"
#include "recorder/Performance.h"

using namespace recorder;

extern "C" uint32_t KTWQYN_SetPerformanceInfo(uint8_t channel, const KtwQynPerfInfo* info)
{
    // Modes 0 to 3 pass, and so does a limit equal to kMaxPerfLimit. The null test comes before
    // the reads through info, because the terms are evaluated left to right.
    return KtwFrame(
        kAllGates,
        [&] { return channel <= 1 && info != nullptr && info->mode <= 3 && info->limit <= kMaxPerfLimit; },
        [&] { return SetPerformanceWorker(channel, *info); });
}

extern "C" uint32_t KTWQYN_GetPerformanceInfo(uint8_t channel, KtwQynPerfInfo* info)
{
    return KtwFrame(
        kAllGates, [&] { return channel <= 1 && info != nullptr; },
        [&] { return GetPerformanceWorker(channel, info); });
}

extern "C" uint32_t KTWQYN_ClrPerformanceInfo(uint8_t channel)
{
    return KtwFrame(
        kAllGates, [&] { return channel <= 1; }, [&] { return ClearPerformanceWorker(channel); });
}

extern "C" uint32_t KTWQYN_GetPerformanceData(uint8_t channel, KtwQynPerfData* data)
{
    return KtwFrame(
        kAllGates, [&] { return channel <= 1 && data != nullptr; },
        [&] { return GetPerformanceDataWorker(channel, data); });
}

extern "C" uint32_t KTWQYN_ClrPerformanceData(uint8_t channel)
{
    return KtwFrame(
        kAllGates, [&] { return channel <= 1; }, [&] { return ClearPerformanceDataWorker(channel); });
}
