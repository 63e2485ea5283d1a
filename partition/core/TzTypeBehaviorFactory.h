// The device group's behaviour for an MCU trust-zone type.
#pragma once

#include <memory>

#include "core/ITzTypeBehavior.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {

// Types 0, 4 and every unknown value get the Comet behaviour.
std::unique_ptr<ITzTypeBehavior> createTzTypeBehaviorObject(HALO_MCUTZ_TYPE type);

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
