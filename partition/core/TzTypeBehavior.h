// The answers every device group shares unless it says otherwise.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "core/ErrorHandler.h"
#include "core/ITzTypeBehavior.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {

// Base class from which a device group overrides just the answers that differ. The defaults for
// validity and comparison are refusals, so a group that permits such an operation has to say so
// itself.
class TzTypeBehavior : public ITzTypeBehavior {
public:
    // The conversions with empty bodies leave their output as it was; a caller cannot take the
    // call as proof that the buffer or regions were filled.
    void getIdauRegionsFromDataBuffer(HALO_IDAU_REGION*, const unsigned char*) override {}
    void getDataBufferFromIdauRegions(unsigned char*, const HALO_IDAU_REGION&) override {}
    // The same value that getDlmCodeFromDlmState gives for a state without a code.
    unsigned char getInitTargetDlmBootCode() override { return 0xFF; }
    bool supportDlmState() override { return true; }
    bool supportIdauRegions() override { return true; }
    bool supportProtLevel() override { return false; }
    bool supportInitialization() override { return true; }
    // With this default and the next one, getDlmInfoFromDlmCode still returns true for code 4 but
    // reports both values as UNKNOWN.
    HALO_DLM_STATE getDlmStateForDplOrOemBootCode() override { return HALO_DLM_STATE::UNKNOWN; }
    HALO_DBG_LEVEL getDebugLevelForDplOrOemBootCode() override { return HALO_DBG_LEVEL::UNKNOWN; }
    unsigned int getBoundaryBufferSize() override { return BOUNDARY_BUFFER_SIZE; }
    void convertQvlDlmToBootDlmPl(const unsigned char& qvlDlmCode, unsigned char& bootDlmCode,
                                  unsigned char& bootPlCode) override;
    void prepareQvlIdauSendDataBuffer(const HALO_IDAU_REGION&, unsigned char*) override {}
    std::uint32_t getQvlDlmStateCode(const unsigned char& bootDlmCode, const unsigned char& bootPlCode) override;
    unsigned int getQvlBoundaryBufferSize() override { return QVL_BOUNDARY_BUFFER_SIZE; }
    void getRegionSizeFromQvlBuffer(HALO_IDAU_REGION* regions, const unsigned char* buffer) override;
    unsigned getQvlCloseType() const override { return 0; }
    // Answers false even for identical regions, so false from this default does not show a
    // difference.
    bool areEqualIdauRegions(const HALO_IDAU_REGION&, const HALO_IDAU_REGION&) override { return false; }
    // This check and the two after it reject every state until a group overrides them.
    bool isValidDlmForInitialize(const HALO_DLM_STATE&) override { return false; }
    bool isValidDlmForSetIdau(const HALO_DLM_STATE&) override { return false; }
    bool isValidDlmTargetState(const HALO_DLM_STATE&) override { return false; }
    bool isValidAlAuthentication(const HALO_AUTH_LEVEL& current, const HALO_AUTH_LEVEL& target,
                                 const HALO_LANGUAGE& language, std::string& err) override;
    bool isDlmPlTransitionAllowed() override { return true; }

    // A copy: the caller gets the texts and the last error code as they are now.
    ErrorHandler getErrorHandler() const { return errorHandler_; }

    // Room for five 2-byte boot words, so valid word indexes are 0 to 4.
    static constexpr unsigned int BOUNDARY_BUFFER_SIZE = 10;
    // Room for five 4-byte slots, matching the five sizes that getRegionSizeFromQvlBuffer reads.
    static constexpr unsigned int QVL_BOUNDARY_BUFFER_SIZE = 20;

protected:
    // Fills err with the code's text and answers false.
    bool refuse(HALOAPI_ERROR_CODE code, const HALO_LANGUAGE& language, std::string& err);
    // Every value the group writes must fit its 16-bit field; a cut value
    // would program a different boundary than the one asked for.
    bool fitBoundaryFields(std::initializer_list<std::uint64_t> values, const HALO_LANGUAGE& language,
                           std::string& err);

    // None of these four helpers knows the buffer's length; the caller must keep the index within
    // it. For a buffer of the default sizes above, that means at most 4.
    static std::uint32_t readBootWord(const unsigned char* buffer, unsigned word);
    static void writeBootWord(unsigned char* buffer, unsigned word, std::uint32_t value);
    static std::uint32_t readQvlSlot(const unsigned char* buffer, unsigned slot);
    static void writeQvlSlot(unsigned char* buffer, unsigned slot, std::uint32_t value);

private:
    // Private, so derived groups report errors through refuse rather than using the handler
    // directly.
    ErrorHandler errorHandler_;
};

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
