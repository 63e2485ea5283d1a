// Comet devices: five boundaries, lifecycle CM to SSD to NSECSD to DPL.
#pragma once

#include "core/TzTypeBehavior.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {

// Gives the Comet answers to the questions on which device groups differ. The fixed answers are
// returned inline, while the byte conversions, alignment check and transition check are only
// declared here. The class adds no data of its own.
class CometTzTypeBehavior : public TzTypeBehavior {
public:
    void getIdauRegionsFromDataBuffer(HALO_IDAU_REGION* regions, const unsigned char* buffer) override;
    void getDataBufferFromIdauRegions(unsigned char* buffer, const HALO_IDAU_REGION& regions) override;
    // A raw boot DLM code, not a HALO_DLM_STATE, although SSD has the same number there.
    unsigned char getInitTargetDlmBootCode() override { return 2; }
    bool checkBoundaryAlignment(const HALO_IDAU_REGION& regions, const HALO_LANGUAGE& language,
                                std::string& err) override;
    // Boot DLM code 4 therefore reads as DPL here, and the next method pairs it with DBG0.
    HALO_DLM_STATE getDlmStateForDplOrOemBootCode() override { return HALO_DLM_STATE::DPL; }
    HALO_DBG_LEVEL getDebugLevelForDplOrOemBootCode() override { return HALO_DBG_LEVEL::DBG0; }
    void prepareQvlIdauSendDataBuffer(const HALO_IDAU_REGION& regions, unsigned char* buffer) override;
    bool areEqualIdauRegions(const HALO_IDAU_REGION& first, const HALO_IDAU_REGION& second) override;
    bool isValidDlmForInitialize(const HALO_DLM_STATE& current) override;
    // CM, NSECSD and DPL are refused, so boundaries must be set before the device leaves SSD.
    bool isValidDlmForSetIdau(const HALO_DLM_STATE& current) override { return current == HALO_DLM_STATE::SSD; }
    bool isValidDlmTargetState(const HALO_DLM_STATE& target) override;
    bool isValidDlmTransition(const HALO_DLM_STATE& current, const HALO_DLM_STATE& target,
                              const HALO_LANGUAGE& language, std::string& err) override;
    HALO_MCUTZ_TYPE getMcuTrustZoneType() override { return HALO_MCUTZ_TYPE::COMET; }
};

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
