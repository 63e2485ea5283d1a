/*
 * Exports the sampling calls: choosing sources, naming, saving and loading sample files, and
 * querying recorded data. Arguments are checked inside KtwFrame before a worker gets them, and the
 * two calls that read a time span share QueryValid and MakeQuery. The real-time, stop and restart
 * calls have no worker and answer kOk from within the frame.
 */
#include <cstring>

#include "recorder/CallFrame.h"
#include "recorder/Configuration.h"
#include "recorder/KtwQyn.h"
#include "recorder/Sampling.h"

using namespace recorder;

namespace {

// Only the first two gates are spelled out; the others take the defaults FrameGates declares, or
// false where it declares none.
constexpr FrameGates kNoGates{false, false};

// Both ends may be equal, so from 100 to 100 is a valid query while 100 to 99 is refused.
bool QueryValid(uint32_t source, uint32_t mode, uint64_t from, uint64_t to)
{
    return IsSource(source) && mode <= 1 && to >= from;
}

// The mode is converted without a test, so QueryValid must have limited it to 0 or 1 beforehand.
SampleQuery MakeQuery(uint32_t source, uint32_t mode, uint64_t from, uint64_t to)
{
    return {source, QueryMode(mode), from, to};
}

}  // namespace

extern "C" uint32_t KTWQYN_SetSamplingSource(uint32_t mask)
{
    // The mask 0x17 admits bits 0, 1, 2 and 4. A mask of 0x08 leaves 0x08 after the AND and is
    // refused, while 0 passes.
    return KtwFrame(
        kAllGates, [&] { return (mask & ~0x17u) == 0; }, [&] { return SetSamplingSourceWorker(mask); });
}

extern "C" uint32_t KTWQYN_SetSaveFileName(const char* path)
{
    // The length is measured only once the pointer is known not to be null. A name of exactly
    // kMaxSaveFileName characters passes, and so does an empty one.
    return KtwFrame(
        kAllGates, [&] { return path != nullptr && std::strlen(path) <= kMaxSaveFileName; },
        [&] {
            // Setting the name opens no file here, so a path that cannot be written is still
            // accepted by this call.
            SaveFileName() = path;
            return ktw::kOk;
        });
}

extern "C" uint32_t KTWQYN_SaveFile(void) { return KtwFrame(kAllGates, kNoChecks, [] { return SaveFileWorker(); }); }

extern "C" uint32_t KTWQYN_LoadSample(const char* path)
{
    return KtwFrame(
        kAllGates, [&] { return path != nullptr; }, [&] { return LoadSampleWorker(path); });
}

extern "C" uint32_t KTWQYN_UnLoadSample(void)
{
    return KtwFrame(kAllGates, kNoChecks, [] { return UnloadSampleWorker(); });
}

extern "C" uint32_t KTWQYN_GetSample(uint32_t source, uint32_t mode, uint64_t from, uint64_t to, uint8_t* buffer,
                                     uint32_t capacity, uint32_t* written, uint32_t* total, uint64_t* next)
{
    return KtwFrame(
        kAllGates,
        [&] {
            // total and next are left out of the check and passed on as given, so GetSampleWorker
            // can receive null for either.
            return QueryValid(source, mode, from, to) && buffer != nullptr && capacity != 0 && written != nullptr;
        },
        [&] { return GetSampleWorker(MakeQuery(source, mode, from, to), buffer, capacity, written, total, next); });
}

extern "C" uint32_t KTWQYN_GetSampleDataSize(uint32_t source, uint32_t mode, uint64_t from, uint64_t to,
                                             uint64_t* size)
{
    return KtwFrame(
        kAllGates, [&] { return QueryValid(source, mode, from, to) && size != nullptr; },
        [&] { return GetSampleDataSizeWorker(MakeQuery(source, mode, from, to), size); });
}

extern "C" uint32_t KTWQYN_GetAvailableTime(uint32_t source, uint64_t* first, uint64_t* last, uint64_t* count)
{
    return KtwFrame(
        kAllGates, [&] { return IsSource(source) && first != nullptr && last != nullptr && count != nullptr; },
        [&] { return GetAvailableTimeWorker(source, first, last, count); });
}

extern "C" uint32_t KTWQYN_GetSampleState(uint32_t* state, uint64_t* size, uint64_t* capacity)
{
    return KtwFrame(
        kAllGates, [&] { return state != nullptr && size != nullptr && capacity != nullptr; },
        [&] { return GetSampleStateWorker(state, size, capacity); });
}

extern "C" uint32_t KTWQYN_SetClkCalibration(uint32_t source, int64_t calibration)
{
    return KtwFrame(
        kAllGates, [&] { return IsSource(source) && IsClockCalibration(calibration); },
        [&] { return SetClkCalibrationWorker(source, calibration); });
}

extern "C" uint32_t KTWQYN_AddRaw(const char* rawPath, const char* recordPath)
{
    // This call runs with kNoGates where the others here use kAllGates; the two path pointers are
    // still checked.
    return KtwFrame(
        kNoGates, [&] { return rawPath != nullptr && recordPath != nullptr; },
        [&] { return AddRawWorker(rawPath, recordPath); });
}

extern "C" uint32_t KTWQYN_GetSampleRealTime(uint32_t, uint32_t, void*, uint64_t, uint64_t, uint32_t* first,
                                             uint32_t* second)
{
    return KtwFrame(kAllGates, kNoChecks, [&] {
        // Null outputs are allowed and skipped. The clearing is part of the frame's body, so it
        // takes place only when the frame runs that body.
        if (first != nullptr) {
            *first = 0;
        }
        if (second != nullptr) {
            *second = 0;
        }
        return ktw::kOk;
    });
}

extern "C" uint32_t KTWQYN_SetRealTimeBufferSize(uint32_t)
{
    // The size is ignored, but the call still passes through the frame and its gates.
    return KtwFrame(kAllGates, kNoChecks, [] { return ktw::kOk; });
}

extern "C" uint32_t KTWQYN_SetRealTimeSamplingType(uint32_t)
{
    return KtwFrame(kAllGates, kNoChecks, [] { return ktw::kOk; });
}

extern "C" uint32_t KTWQYN_StopSample(void) { return KtwFrame(kAllGates, kNoChecks, [] { return ktw::kOk; }); }

extern "C" uint32_t KTWQYN_RestartSample(void) { return KtwFrame(kAllGates, kNoChecks, [] { return ktw::kOk; }); }
