#pragma once

#include <cstdint>

#include "base/Variant.h"
#include "link/EmuInfo.h"
#include "recorder/RecorderServices.h"

// Where the Windows build's run control and break points meet the Veska's
// extension facilities: only there, only for a Veska, and only while the
// facility switch is on. Elsewhere these answer "no facilities".
namespace facility {

// The monitor events the break points and run control respect.
inline constexpr uint8_t kMonitorKind = 1;
inline constexpr uint8_t kFirstEvent = 0xE0;

inline bool On()
{
    if constexpr (qmx::kWindowsBuild) {
        return CachedEmulatorType() == emu::kVeska && recorder::KtwQyn_IsSwitchOn() == 1;
    }
    return false;
}

// The number of the kind-1 monitor event set at this address, else 0.
inline uint8_t MonitorEventAt(uint32_t address)
{
    if constexpr (qmx::kWindowsBuild) {
        if (On()) {
            return recorder::KtwQyn_FindMonitorEvent(address, kMonitorKind);
        }
    }
    return 0;
}

// Whether any kind-1 monitor event is set (on a Veska, whatever the switch).
inline bool HasMonitorEvents()
{
    if constexpr (qmx::kWindowsBuild) {
        return CachedEmulatorType() == emu::kVeska && recorder::KtwQyn_HasMonitorEvents(0) == 1;
    }
    return false;
}

inline void StartOnGo()
{
    if constexpr (qmx::kWindowsBuild) {
        if (On()) {
            recorder::KtwQyn_StartOnGo();
        }
    }
}

inline void StopOnBreak()
{
    if constexpr (qmx::kWindowsBuild) {
        if (On()) {
            recorder::KtwQyn_StopOnBreak();
        }
    }
}

// The reset of a Veska's facilities that the session start and the debug
// clear end with.
inline void ResetFacilities()
{
    if constexpr (qmx::kWindowsBuild) {
        if (CachedEmulatorType() == emu::kVeska) {
            recorder::KtwQyn_InitConfiguration();
            recorder::KtwQyn_ClrMonitorEvents();
            recorder::KtwQyn_ResetSettings();
            recorder::KtwQyn_ClrExTriggerOutLevels();
            recorder::KtwQyn_ClrPowerCalibState();
        }
    }
}

}  // namespace facility
