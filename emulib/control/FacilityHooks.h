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

}  // namespace facility
