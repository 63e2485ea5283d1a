// What differs between the trust-zone device groups: features, lifecycle
// rules, boundary rules and the byte forms of the boundaries.
#pragma once

#include <cstdint>
#include <string>

#include "core/HaloTypes.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {

class ITzTypeBehavior {
public:
    virtual ~ITzTypeBehavior() = default;

    // Boot firmware boundary data: big-endian 16-bit words of kB.
    virtual void getIdauRegionsFromDataBuffer(HALO_IDAU_REGION* regions, const unsigned char* buffer) = 0;
    virtual void getDataBufferFromIdauRegions(unsigned char* buffer, const HALO_IDAU_REGION& regions) = 0;
    // Boot DLM code that the initialise command rolls the device back to.
    virtual unsigned char getInitTargetDlmBootCode() = 0;
    virtual bool supportDlmState() = 0;
    virtual bool supportIdauRegions() = 0;
    virtual bool supportProtLevel() = 0;
    // False: the device is erased with the erase-all command instead.
    virtual bool supportInitialization() = 0;
    virtual bool checkBoundaryAlignment(const HALO_IDAU_REGION& regions, const HALO_LANGUAGE& language,
                                        std::string& err) = 0;
    // What boot DLM code 4 stands for.
    virtual HALO_DLM_STATE getDlmStateForDplOrOemBootCode() = 0;
    virtual HALO_DBG_LEVEL getDebugLevelForDplOrOemBootCode() = 0;
    virtual unsigned int getBoundaryBufferSize() = 0;
    virtual void convertQvlDlmToBootDlmPl(const unsigned char& qvlDlmCode, unsigned char& bootDlmCode,
                                          unsigned char& bootPlCode) = 0;
    // Flash-library boundary option data: little-endian 16-bit kB values in
    // 4-byte slots.
    virtual void prepareQvlIdauSendDataBuffer(const HALO_IDAU_REGION& regions, unsigned char* buffer) = 0;
    virtual std::uint32_t getQvlDlmStateCode(const unsigned char& bootDlmCode, const unsigned char& bootPlCode) = 0;
    virtual unsigned int getQvlBoundaryBufferSize() = 0;
    virtual void getRegionSizeFromQvlBuffer(HALO_IDAU_REGION* regions, const unsigned char* buffer) = 0;
    virtual unsigned getQvlCloseType() const = 0;
    // Compares only the boundaries the group keeps.
    virtual bool areEqualIdauRegions(const HALO_IDAU_REGION& first, const HALO_IDAU_REGION& second) = 0;
    virtual bool isValidDlmForInitialize(const HALO_DLM_STATE& current) = 0;
    virtual bool isValidDlmForSetIdau(const HALO_DLM_STATE& current) = 0;
    virtual bool isValidDlmTargetState(const HALO_DLM_STATE& target) = 0;
    virtual bool isValidDlmTransition(const HALO_DLM_STATE& current, const HALO_DLM_STATE& target,
                                      const HALO_LANGUAGE& language, std::string& err) = 0;
    virtual bool isValidAlAuthentication(const HALO_AUTH_LEVEL& current, const HALO_AUTH_LEVEL& target,
                                         const HALO_LANGUAGE& language, std::string& err) = 0;
    virtual HALO_MCUTZ_TYPE getMcuTrustZoneType() = 0;
    virtual bool isDlmPlTransitionAllowed() = 0;
};

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
