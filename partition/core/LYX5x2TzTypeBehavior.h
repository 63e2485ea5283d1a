// LYX5x2 devices: code secure and SiP flash secure boundaries.
#pragma once

#include "core/LYX5TzTypeBehavior.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {

// Replaces the boundary methods of LYX5 as one set, so that reading, writing, checking and
// comparing all work on code and SiP flash. Lifecycle, protection and authentication rules are
// inherited unchanged.
class LYX5x2TzTypeBehavior : public LYX5TzTypeBehavior {
public:
    void getIdauRegionsFromDataBuffer(HALO_IDAU_REGION* regions, const unsigned char* buffer) override;
    void getDataBufferFromIdauRegions(unsigned char* buffer, const HALO_IDAU_REGION& regions) override;
    bool checkBoundaryAlignment(const HALO_IDAU_REGION& regions, const HALO_LANGUAGE& language,
                                std::string& err) override;
    void prepareQvlIdauSendDataBuffer(const HALO_IDAU_REGION& regions, unsigned char* buffer) override;
    void getRegionSizeFromQvlBuffer(HALO_IDAU_REGION* regions, const unsigned char* buffer) override;
    bool areEqualIdauRegions(const HALO_IDAU_REGION& first, const HALO_IDAU_REGION& second) override;
    // sendParamRequestMasterCpuCommand sends its request only to a device that reports this type.
    HALO_MCUTZ_TYPE getMcuTrustZoneType() override { return HALO_MCUTZ_TYPE::LYX5X2; }
};

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
