#include "core/CometTzTypeBehavior.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {

namespace {

bool isAfterCm(const HALO_DLM_STATE& state)
{
    return state == HALO_DLM_STATE::SSD || state == HALO_DLM_STATE::NSECSD || state == HALO_DLM_STATE::DPL;
}

}  // namespace

void CometTzTypeBehavior::getIdauRegionsFromDataBuffer(HALO_IDAU_REGION* regions, const unsigned char* buffer)
{
    // Words 1 and 4 are ends; the NSC sizes are their distances from the
    // secure ends.
    regions->codeFlashSecure = readBootWord(buffer, 0);
    regions->codeFlashNsc = readBootWord(buffer, 1) - readBootWord(buffer, 0);
    regions->dataFlashSecure = readBootWord(buffer, 2);
    regions->sramSecure = readBootWord(buffer, 3);
    regions->sramNsc = readBootWord(buffer, 4) - readBootWord(buffer, 3);
}

void CometTzTypeBehavior::getDataBufferFromIdauRegions(unsigned char* buffer, const HALO_IDAU_REGION& regions)
{
    writeBootWord(buffer, 0, regions.codeFlashSecure);
    writeBootWord(buffer, 1, regions.codeFlashSecure + regions.codeFlashNsc);
    writeBootWord(buffer, 2, regions.dataFlashSecure);
    writeBootWord(buffer, 3, regions.sramSecure);
    writeBootWord(buffer, 4, regions.sramSecure + regions.sramNsc);
}

bool CometTzTypeBehavior::checkBoundaryAlignment(const HALO_IDAU_REGION& regions, const HALO_LANGUAGE& language,
                                                 std::string& err)
{
    const std::uint64_t codeEnd = std::uint64_t{regions.codeFlashSecure} + regions.codeFlashNsc;
    const std::uint64_t sramEnd = std::uint64_t{regions.sramSecure} + regions.sramNsc;
    if (!fitBoundaryFields({regions.codeFlashSecure, regions.codeFlashNsc, regions.dataFlashSecure,
                            regions.sramSecure, regions.sramNsc, codeEnd, sramEnd},
                           language, err))
        return false;
    if (codeEnd % 32 != 0) return refuse(HALOAPI_ERROR_CODE::CODE_FLASH_SUM_NOT_32K_ALIGNED, language, err);
    if (sramEnd % 8 != 0) return refuse(HALOAPI_ERROR_CODE::SRAM_SUM_NOT_8K_ALIGNED, language, err);
    return true;
}

void CometTzTypeBehavior::prepareQvlIdauSendDataBuffer(const HALO_IDAU_REGION& regions, unsigned char* buffer)
{
    writeQvlSlot(buffer, 0, regions.codeFlashSecure);
    writeQvlSlot(buffer, 1, regions.codeFlashNsc);
    writeQvlSlot(buffer, 2, regions.dataFlashSecure);
    writeQvlSlot(buffer, 3, regions.sramSecure);
    writeQvlSlot(buffer, 4, regions.sramNsc);
}

bool CometTzTypeBehavior::areEqualIdauRegions(const HALO_IDAU_REGION& first, const HALO_IDAU_REGION& second)
{
    return first.codeFlashSecure == second.codeFlashSecure && first.codeFlashNsc == second.codeFlashNsc &&
           first.dataFlashSecure == second.dataFlashSecure && first.sramSecure == second.sramSecure &&
           first.sramNsc == second.sramNsc;
}

bool CometTzTypeBehavior::isValidDlmForInitialize(const HALO_DLM_STATE& current)
{
    return isAfterCm(current);
}

bool CometTzTypeBehavior::isValidDlmTargetState(const HALO_DLM_STATE& target)
{
    return isAfterCm(target);
}

bool CometTzTypeBehavior::isValidDlmTransition(const HALO_DLM_STATE& current, const HALO_DLM_STATE& target,
                                               const HALO_LANGUAGE& language, std::string& err)
{
    // One step at a time: CM, SSD, NSECSD, DPL.
    if (target == HALO_DLM_STATE::SSD && current != HALO_DLM_STATE::CM)
        return refuse(HALOAPI_ERROR_CODE::SSD_ONLY_FROM_CM, language, err);
    if (target == HALO_DLM_STATE::NSECSD && current != HALO_DLM_STATE::SSD)
        return refuse(HALOAPI_ERROR_CODE::NSECSD_ONLY_FROM_SSD, language, err);
    if (target == HALO_DLM_STATE::DPL && current != HALO_DLM_STATE::NSECSD)
        return refuse(HALOAPI_ERROR_CODE::DPL_ONLY_FROM_NSECSD, language, err);
    return true;
}

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
