/*
 * Supplies the shared conversions between region sizes, lifecycle codes and the two byte layouts
 * that carry them. Boot data packs big-endian 16-bit words side by side, while the QVL buffer puts
 * each value little-endian at the start of a 4-byte slot. The writers cut values to 16 bits, so a
 * group runs fitBoundaryFields first and writes only when it answers true. Refusals go through
 * refuse, which sets the error text and the false result together.
 */
#include "core/TzTypeBehavior.h"

#include "core/Utility.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {

namespace {
// The largest 16-bit value: 65535 passes and 65536 is refused.
constexpr std::uint64_t LARGEST_BOUNDARY_FIELD = 0xFFFF;
}

// The protection code is left as the caller set it; only the lifecycle code is passed on.
void TzTypeBehavior::convertQvlDlmToBootDlmPl(const unsigned char& qvlDlmCode, unsigned char& bootDlmCode,
                                              unsigned char&)
{
    bootDlmCode = qvlDlmCode;
}

std::uint32_t TzTypeBehavior::getQvlDlmStateCode(const unsigned char& bootDlmCode, const unsigned char&)
{
    return bootDlmCode;
}

// Reads bytes 0 to 17 of the buffer, the slots starting at 0, 4, 8, 12 and 16. Neither pointer is
// checked.
void TzTypeBehavior::getRegionSizeFromQvlBuffer(HALO_IDAU_REGION* regions, const unsigned char* buffer)
{
    regions->codeFlashSecure = readQvlSlot(buffer, 0);
    regions->codeFlashNsc = readQvlSlot(buffer, 1);
    regions->dataFlashSecure = readQvlSlot(buffer, 2);
    regions->sramSecure = readQvlSlot(buffer, 3);
    regions->sramNsc = readQvlSlot(buffer, 4);
}

bool TzTypeBehavior::isValidAlAuthentication(const HALO_AUTH_LEVEL&, const HALO_AUTH_LEVEL&,
                                             const HALO_LANGUAGE& language, std::string& err)
{
    return refuse(HALOAPI_ERROR_CODE::AL_AUTHENTICATION_NOT_SUPPORTED, language, err);
}

bool TzTypeBehavior::refuse(HALOAPI_ERROR_CODE code, const HALO_LANGUAGE& language, std::string& err)
{
    err = errorHandler_.getErrorMessage(code, language);
    return false;
}

bool TzTypeBehavior::fitBoundaryFields(std::initializer_list<std::uint64_t> values, const HALO_LANGUAGE& language,
                                       std::string& err)
{
    // The first value that is too large decides; an empty list passes. On success err is left
    // alone.
    for (std::uint64_t value : values)
        if (value > LARGEST_BOUNDARY_FIELD) return refuse(HALOAPI_ERROR_CODE::INVALID_ARGUMENTS, language, err);
    return true;
}

// The index counts words, not bytes: word 3 is read from bytes 6 and 7.
std::uint32_t TzTypeBehavior::readBootWord(const unsigned char* buffer, unsigned word)
{
    return Utility::byteToWord(buffer + 2 * word);
}

void TzTypeBehavior::writeBootWord(unsigned char* buffer, unsigned word, std::uint32_t value)
{
    Utility::wordToByte(static_cast<std::uint16_t>(value), buffer + 2 * word);
}

// Bytes 2 and 3 of the slot are ignored. Bytes 0x34 0x12 give 0x1234.
std::uint32_t TzTypeBehavior::readQvlSlot(const unsigned char* buffer, unsigned slot)
{
    return std::uint32_t{buffer[4 * slot]} | std::uint32_t{buffer[4 * slot + 1]} << 8;
}

void TzTypeBehavior::writeQvlSlot(unsigned char* buffer, unsigned slot, std::uint32_t value)
{
    // Bytes 2 and 3 of the slot keep their old content, so the caller decides what they hold.
    buffer[4 * slot] = static_cast<unsigned char>(value);
    buffer[4 * slot + 1] = static_cast<unsigned char>(value >> 8);
}

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
