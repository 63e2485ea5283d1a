// Looks up the core's error texts and remembers the last code it handled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "core/ErrorCodes.h"
#include "core/HaloTypes.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {

class ErrorHandler {
public:
    ErrorHandler();
    virtual ~ErrorHandler() = default;
    ErrorHandler(const ErrorHandler&) = default;
    ErrorHandler& operator=(const ErrorHandler&) = default;

    // Records the code as the last one, then returns its text; a value
    // outside the table gives an empty text.
    std::string getErrorMessage(HALOAPI_ERROR_CODE code, HALO_LANGUAGE language);
    // " (Debug ID: n)", telling apart failures that share one code.
    std::string additionalMessage(const std::uint32_t& debugId) const;
    HALOAPI_ERROR_CODE getLastErrorCode() const { return lastErrorCode_; }
    void setLastErrorCode(const HALOAPI_ERROR_CODE& code) { lastErrorCode_ = code; }

private:
    void generateErrorMap(const HALOAPI_ERROR* rows, std::size_t count);

    std::unordered_map<HALOAPI_ERROR_CODE, HALOAPI_ERROR> errorMap_;
    HALOAPI_ERROR_CODE lastErrorCode_ = HALOAPI_ERROR_CODE::SUCCESS;
};

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
