/*
 * Copies the error table into a hash map at construction, looks texts up there by code and
 * language, and formats debug IDs for callers to append.
 */
#include "core/ErrorHandler.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {

ErrorHandler::ErrorHandler()
{
    generateErrorMap(errorList, HALOAPI_ERROR_COUNT);
}

void ErrorHandler::generateErrorMap(const HALOAPI_ERROR* rows, std::size_t count)
{
    // emplace keeps the first row if two share a code.
    for (std::size_t i = 0; i < count; ++i) errorMap_.emplace(rows[i].code, rows[i]);
}

std::string ErrorHandler::getErrorMessage(HALOAPI_ERROR_CODE code, HALO_LANGUAGE language)
{
    lastErrorCode_ = code;
    const auto row = errorMap_.find(code);
    if (row == errorMap_.end()) return {};
    return language == HALO_LANGUAGE::JAPANESE ? row->second.japaneseText : row->second.englishText;
}

std::string ErrorHandler::additionalMessage(const std::uint32_t& debugId) const
{
    return " (Debug ID: " + std::to_string(debugId) + ")";
}

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
