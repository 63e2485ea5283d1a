#pragma once

#include <cstdint>

#include "base/Variant.h"
#include "link/EmuInfo.h"
#include "base/RecorderServices.h"

// Where the recorder builds' run control and break points meet the Veska's
// extension facilities: only there, only for a Veska, and only while the
// facility switch is on. Elsewhere these answer "no facilities".
namespace facility {

// The monitor events the break points and run control respect.
inline constexpr uint8_t kMonitorKind = 1;
inline constexpr uint8_t kFirstEvent = 0xE0;

inline bool On()
{
    if constexpr (qmx::kWithRecorder) {
        return CachedEmulatorType() == emu::kVeska && recorder::KtwQyn_IsSwitchOn() == 1;
    }
    return false;
}

// The number of the kind-1 monitor event set at this address, else 0.
inline uint8_t MonitorEventAt(uint32_t address)
{
    if constexpr (qmx::kWithRecorder) {
        if (On()) {
            return recorder::KtwQyn_FindMonitorEvent(address, kMonitorKind);
        }
    }
    return 0;
}

// Whether any kind-1 monitor event is set (on a Veska, whatever the switch).
inline bool HasMonitorEvents()
{
    if constexpr (qmx::kWithRecorder) {
        return CachedEmulatorType() == emu::kVeska && recorder::KtwQyn_HasMonitorEvents(0) == 1;
    }
    return false;
}

}  // namespace facility
