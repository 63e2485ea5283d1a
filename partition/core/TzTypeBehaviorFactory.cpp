/*
 * Maps a trust-zone type to a newly made behaviour object, so that callers work through
 * ITzTypeBehavior without naming a concrete group.
 */
#include "core/TzTypeBehaviorFactory.h"

#include "core/BrioTzTypeBehavior.h"
#include "core/CometTzTypeBehavior.h"
#include "core/LYX5TzTypeBehavior.h"
#include "core/LYX5x2TzTypeBehavior.h"
#include "core/LYXWTzTypeBehavior.h"
#include "core/ORVM7PzTypeBehavior.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {

// Each call makes a separate object, which the caller owns.
std::unique_ptr<ITzTypeBehavior> createTzTypeBehaviorObject(HALO_MCUTZ_TYPE type)
{
    switch (type) {
    case HALO_MCUTZ_TYPE::LYX5: return std::make_unique<LYX5TzTypeBehavior>();
    case HALO_MCUTZ_TYPE::BRIO: return std::make_unique<BrioTzTypeBehavior>();
    case HALO_MCUTZ_TYPE::LYX5X2: return std::make_unique<LYX5x2TzTypeBehavior>();
    case HALO_MCUTZ_TYPE::ORVM7_PZ: return std::make_unique<ORVM7PzTypeBehavior>();
    case HALO_MCUTZ_TYPE::LYXW: return std::make_unique<LYXWTzTypeBehavior>();
    // Keeps the result from ever being null, but it also means an unhandled new type is not
    // reported as an error.
    default: return std::make_unique<CometTzTypeBehavior>();
    }
}

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
