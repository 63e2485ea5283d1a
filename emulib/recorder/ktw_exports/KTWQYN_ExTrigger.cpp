/*
 * Exports for the two external trigger inputs, the two outputs and the outputs' idle levels. Each
 * gives KtwFrame a gate set, a check on the index and arguments, and a worker that runs the
 * request. Inputs and outputs use kAllGates, while the level calls use kLevelGates. Workers
 * receive indexes of 0 or 1 and rely on the check for non-null pointers.
 */
#include "recorder/CallFrame.h"
#include "recorder/ExTriggers.h"
#include "recorder/KtwQyn.h"

using namespace recorder;

// The idle levels are chosen before the facility is switched on.
namespace {
inline constexpr FrameGates kLevelGates = kWithoutSwitch;
}

extern "C" uint32_t KTWQYN_SetExTriggerIn(uint8_t input, uint8_t kind)
{
    return KtwFrame(
        kAllGates, [&] { return input <= 1 && kind <= 4; }, [&] { return SetTriggerInWorker(input, kind); });
}

extern "C" uint32_t KTWQYN_GetExTriggerIn(uint8_t input, uint8_t* kind)
{
    return KtwFrame(
        kAllGates, [&] { return input <= 1 && kind != nullptr; }, [&] { return GetTriggerInWorker(input, kind); });
}

extern "C" uint32_t KTWQYN_ClrExTriggerIn(uint8_t input)
{
    return KtwFrame(
        kAllGates, [&] { return input <= 1; }, [&] { return ClearTriggerInWorker(input); });
}

extern "C" uint32_t KTWQYN_SetExTriggerOut(uint8_t output, const KtwQynTriggerOut* record)
{
    return KtwFrame(
        kAllGates,
        [&] {
            // Mode 1 needs a nonzero pulse width, while mode 0 accepts any width: mode 1 with
            // width 0 is refused, mode 0 with width 0 passes. The null test has to come before the
            // fields are read.
            return output <= 1 && record != nullptr && record->mode <= 1 &&
                   !(record->mode == 1 && record->pulseWidth == 0);
        },
        [&] { return SetTriggerOutWorker(output, *record); });
}

extern "C" uint32_t KTWQYN_GetExTriggerOut(uint8_t output, KtwQynTriggerOut* record)
{
    return KtwFrame(
        kAllGates, [&] { return output <= 1 && record != nullptr; },
        [&] { return GetTriggerOutWorker(output, record); });
}

extern "C" uint32_t KTWQYN_ClrExTriggerOut(uint8_t output)
{
    return KtwFrame(
        kAllGates, [&] { return output <= 1; }, [&] { return ClearTriggerOutWorker(output); });
}

extern "C" uint32_t KTWQYN_SetExTriggerOutLevel(uint8_t output, uint8_t level)
{
    return KtwFrame(
        kLevelGates, [&] { return output <= 1 && level <= 1; },
        [&] { return SetTriggerOutLevelWorker(output, level); });
}

extern "C" uint32_t KTWQYN_GetExTriggerOutLevel(uint8_t output, uint8_t* level)
{
    return KtwFrame(
        kLevelGates, [&] { return output <= 1 && level != nullptr; },
        [&] { return GetTriggerOutLevelWorker(output, level); });
}
