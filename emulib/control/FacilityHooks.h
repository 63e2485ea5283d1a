#pragma once

#include "base/RecorderServices.h"
#include "base/Variant.h"
#include "link/EmuInfo.h"

// Whether the recorder builds' run control and break points meet the Veska's
// extension facilities: only there, only for a Veska, and only while the
// facility switch is on.
namespace facility {

inline bool On()
{
    if constexpr (qmx::kWithRecorder) {
        return CachedEmulatorType() == emu::kVeska && recorder::KtwQyn_IsSwitchOn() == 1;
    }
    return false;
}

// The target was stopped by the host, or a program-state poll found it
// stopped: the facility drains and ends, at every such stop and poll.
inline void Stopped()
{
    if constexpr (qmx::kWithRecorder) {
        if (On()) {
            recorder::KtwQyn_StopOnBreak();
        }
    }
}

// While a monitor point is set, the emulator resumes the target from the
// point's break by itself: the program state decides that the target runs.
inline bool HeldRunning()
{
    if constexpr (qmx::kWithRecorder) {
        return On() && recorder::KtwQyn_HasMonitorEvents(0) != 0;
    }
    return false;
}

}  // namespace facility
