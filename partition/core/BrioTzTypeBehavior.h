// Brio devices: no lifecycle states, boundaries or initialise command.
#pragma once

#include "core/TzTypeBehavior.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {

class BrioTzTypeBehavior : public TzTypeBehavior {
public:
    bool supportDlmState() override { return false; }
    bool supportIdauRegions() override { return false; }
    bool supportInitialization() override { return false; }
    bool checkBoundaryAlignment(const HALO_IDAU_REGION&, const HALO_LANGUAGE& language, std::string& err) override
    {
        return refuse(HALOAPI_ERROR_CODE::IDAU_FEATURE_NOT_SUPPORTED, language, err);
    }
    void convertQvlDlmToBootDlmPl(const unsigned char&, unsigned char&, unsigned char&) override {}
    bool isValidDlmForInitialize(const HALO_DLM_STATE&) override { return true; }
    bool isValidDlmTransition(const HALO_DLM_STATE&, const HALO_DLM_STATE&, const HALO_LANGUAGE& language,
                              std::string& err) override
    {
        return refuse(HALOAPI_ERROR_CODE::DLM_FEATURE_NOT_SUPPORTED, language, err);
    }
    HALO_MCUTZ_TYPE getMcuTrustZoneType() override { return HALO_MCUTZ_TYPE::BRIO; }
};

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
