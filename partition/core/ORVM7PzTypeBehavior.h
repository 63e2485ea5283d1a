// ORVM7 protect-zone devices of the ORV family: LYX5 rules with a 2 kB
// data secure alignment.
#pragma once

#include "core/LYX5TzTypeBehavior.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {

class ORVM7PzTypeBehavior : public LYX5TzTypeBehavior {
public:
    bool checkBoundaryAlignment(const HALO_IDAU_REGION& regions, const HALO_LANGUAGE& language,
                                std::string& err) override
    {
        if (!LYX5TzTypeBehavior::checkBoundaryAlignment(regions, language, err)) return false;
        if (regions.dataFlashSecure % 2 != 0)
            return refuse(HALOAPI_ERROR_CODE::DATA_SECURE_NOT_2K_ALIGNED, language, err);
        return true;
    }
    HALO_MCUTZ_TYPE getMcuTrustZoneType() override { return HALO_MCUTZ_TYPE::ORVM7_PZ; }
};

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
