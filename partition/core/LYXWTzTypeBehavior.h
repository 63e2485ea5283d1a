// LYX for Wireless: boundaries through this program, lifecycle and
// protection-level changes only through the flash-programming tool.
#pragma once

#include "core/LYX5TzTypeBehavior.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {

// Loosens the code alignment of LYX5 and narrows the flash-library exchange to the code boundary,
// while the boot buffer layout is inherited. Through isDlmPlTransitionAllowed it tells callers
// that lifecycle and protection changes are not to be made here.
class LYXWTzTypeBehavior : public LYX5TzTypeBehavior {
public:
    bool checkBoundaryAlignment(const HALO_IDAU_REGION& regions, const HALO_LANGUAGE& language,
                                std::string& err) override
    {
        // The data boundary must fit its field although it has no alignment rule of its own.
        if (!fitBoundaryFields({regions.codeFlashSecure, regions.dataFlashSecure}, language, err)) return false;
        // 40 is accepted here, while the 32 kB rule of LYX5 would refuse it.
        if (regions.codeFlashSecure % 8 != 0)
            return refuse(HALOAPI_ERROR_CODE::CODE_SECURE_NOT_8K_ALIGNED, language, err);
        return true;
    }
    void prepareQvlIdauSendDataBuffer(const HALO_IDAU_REGION& regions, unsigned char* buffer) override
    {
        // Slot 2, which LYX5 fills with the data boundary, stays as the caller left it.
        writeQvlSlot(buffer, 0, regions.codeFlashSecure);
    }
    unsigned getQvlCloseType() const override { return 3; }
    bool areEqualIdauRegions(const HALO_IDAU_REGION& first, const HALO_IDAU_REGION& second) override
    {
        // Regions that differ only in the data boundary count as equal.
        return first.codeFlashSecure == second.codeFlashSecure;
    }
    HALO_MCUTZ_TYPE getMcuTrustZoneType() override { return HALO_MCUTZ_TYPE::LYXW; }
    bool isDlmPlTransitionAllowed() override { return false; }
};

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
