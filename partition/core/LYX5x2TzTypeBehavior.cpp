/*
 * Handles devices whose second boundary belongs to the SiP flash instead of the data flash. It
 * goes through boot word 4 and library slot 3, while the code boundary keeps the places it has for
 * LYX5. The data flash field is neither read, written nor compared here.
 */
#include "core/LYX5x2TzTypeBehavior.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {

void LYX5x2TzTypeBehavior::getIdauRegionsFromDataBuffer(HALO_IDAU_REGION* regions, const unsigned char* buffer)
{
    // Fills two fields only; a caller that looks at dataFlashSecure afterwards sees its earlier
    // value.
    regions->codeFlashSecure = readBootWord(buffer, 1);
    regions->sipFlashSecure = readBootWord(buffer, 4);
}

void LYX5x2TzTypeBehavior::getDataBufferFromIdauRegions(unsigned char* buffer, const HALO_IDAU_REGION& regions)
{
    writeBootWord(buffer, 1, regions.codeFlashSecure);
    writeBootWord(buffer, 4, regions.sipFlashSecure);
}

bool LYX5x2TzTypeBehavior::checkBoundaryAlignment(const HALO_IDAU_REGION& regions, const HALO_LANGUAGE& language,
                                                  std::string& err)
{
    if (!fitBoundaryFields({regions.codeFlashSecure, regions.sipFlashSecure}, language, err)) return false;
    // Tested before the code boundary, so when both are misaligned the error names the SiP flash.
    // A value of 96 passes and 100 does not.
    if (regions.sipFlashSecure % 32 != 0)
        return refuse(HALOAPI_ERROR_CODE::SIP_FLASH_SECURE_NOT_32K_ALIGNED, language, err);
    return checkCodeSecureAlignment(regions, language, err);
}

void LYX5x2TzTypeBehavior::prepareQvlIdauSendDataBuffer(const HALO_IDAU_REGION& regions, unsigned char* buffer)
{
    writeQvlSlot(buffer, 0, regions.codeFlashSecure);
    writeQvlSlot(buffer, 3, regions.sipFlashSecure);
}

// Reads the slots that prepareQvlIdauSendDataBuffer fills, so both must use the same slot numbers.
void LYX5x2TzTypeBehavior::getRegionSizeFromQvlBuffer(HALO_IDAU_REGION* regions, const unsigned char* buffer)
{
    regions->codeFlashSecure = readQvlSlot(buffer, 0);
    regions->sipFlashSecure = readQvlSlot(buffer, 3);
}

bool LYX5x2TzTypeBehavior::areEqualIdauRegions(const HALO_IDAU_REGION& first, const HALO_IDAU_REGION& second)
{
    return first.codeFlashSecure == second.codeFlashSecure && first.sipFlashSecure == second.sipFlashSecure;
}

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
