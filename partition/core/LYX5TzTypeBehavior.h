// LYX5 devices: code and data secure boundaries, lifecycle CM to OEM,
// protection and authentication levels.
#pragma once

#include "core/TzTypeBehavior.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {

// Supplies the device-specific answers that the connection code asks for through the behaviour
// interface: where boundaries sit in a buffer, which states and levels are allowed, and which
// codes are sent. It also serves as the base of related device types, which replace the boundary
// handling and the reported type and inherit the lifecycle and level rules. A change to those
// rules here therefore reaches the derived types too.
class LYX5TzTypeBehavior : public TzTypeBehavior {
public:
    void getIdauRegionsFromDataBuffer(HALO_IDAU_REGION* regions, const unsigned char* buffer) override;
    void getDataBufferFromIdauRegions(unsigned char* buffer, const HALO_IDAU_REGION& regions) override;
    // The boot-mode lifecycle code for OEM, sent as the second byte of the initialize command.
    unsigned char getInitTargetDlmBootCode() override { return 4; }
    // sendAuthenticationCommand refuses types that answer false here before it sends anything.
    bool supportProtLevel() override { return true; }
    bool checkBoundaryAlignment(const HALO_IDAU_REGION& regions, const HALO_LANGUAGE& language,
                                std::string& err) override;
    HALO_DLM_STATE getDlmStateForDplOrOemBootCode() override { return HALO_DLM_STATE::OEM; }
    void convertQvlDlmToBootDlmPl(const unsigned char& qvlDlmCode, unsigned char& bootDlmCode,
                                  unsigned char& bootPlCode) override;
    void prepareQvlIdauSendDataBuffer(const HALO_IDAU_REGION& regions, unsigned char* buffer) override;
    std::uint32_t getQvlDlmStateCode(const unsigned char& bootDlmCode, const unsigned char& bootPlCode) override;
    bool areEqualIdauRegions(const HALO_IDAU_REGION& first, const HALO_IDAU_REGION& second) override;
    // Initializing and setting boundaries both require a device already in OEM, which
    // isValidDlmTransition lets it enter only from CM.
    bool isValidDlmForInitialize(const HALO_DLM_STATE& current) override { return current == HALO_DLM_STATE::OEM; }
    bool isValidDlmForSetIdau(const HALO_DLM_STATE& current) override { return current == HALO_DLM_STATE::OEM; }
    bool isValidDlmTargetState(const HALO_DLM_STATE& target) override { return target == HALO_DLM_STATE::OEM; }
    bool isValidDlmTransition(const HALO_DLM_STATE& current, const HALO_DLM_STATE& target,
                              const HALO_LANGUAGE& language, std::string& err) override;
    bool isValidAlAuthentication(const HALO_AUTH_LEVEL& current, const HALO_AUTH_LEVEL& target,
                                 const HALO_LANGUAGE& language, std::string& err) override;
    // A derived type needs its own answer here, because callers tell devices apart by this value
    // and not by the class.
    HALO_MCUTZ_TYPE getMcuTrustZoneType() override { return HALO_MCUTZ_TYPE::LYX5; }

protected:
    // The code secure boundary must be a multiple of 32 kB.
    bool checkCodeSecureAlignment(const HALO_IDAU_REGION& regions, const HALO_LANGUAGE& language,
                                  std::string& err);
};

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
