/*
 * Translates LYX5 settings between the region structure, the boot-mode buffer and the
 * flash-library buffer, and decides which boundaries and state changes are acceptable. The code
 * boundary sits in boot word 1 and library slot 0, the data boundary in boot word 2 and library
 * slot 2, so a reader and its writer must change together. The checks return false through refuse
 * with an error code; they send nothing to the device.
 */
#include "core/LYX5TzTypeBehavior.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {

namespace {

// Flash-library lifecycle codes that stand for OEM with a protection level.
constexpr unsigned char QVL_OEM_PL2 = 18;
constexpr unsigned char QVL_OEM_PL1 = 19;
constexpr unsigned char QVL_OEM_PL0 = 20;
constexpr unsigned char BOOT_DLM_OEM = 4;
constexpr unsigned char BOOT_PL2 = 2;
constexpr unsigned char BOOT_PL1 = 3;
// The same number as BOOT_DLM_OEM, but one is a lifecycle code and the other a protection code, so
// the two are not interchangeable.
constexpr unsigned char BOOT_PL0 = 4;

}  // namespace

void LYX5TzTypeBehavior::getIdauRegionsFromDataBuffer(HALO_IDAU_REGION* regions, const unsigned char* buffer)
{
    regions->codeFlashSecure = readBootWord(buffer, 1);
    regions->dataFlashSecure = readBootWord(buffer, 2);
}

// Only words 1 and 2 are written; the rest of the buffer keeps what the caller put there.
void LYX5TzTypeBehavior::getDataBufferFromIdauRegions(unsigned char* buffer, const HALO_IDAU_REGION& regions)
{
    writeBootWord(buffer, 1, regions.codeFlashSecure);
    writeBootWord(buffer, 2, regions.dataFlashSecure);
}

bool LYX5TzTypeBehavior::checkCodeSecureAlignment(const HALO_IDAU_REGION& regions, const HALO_LANGUAGE& language,
                                                  std::string& err)
{
    // The boundary is counted in kB: 64 passes, 40 is refused, and 0 passes as well.
    if (regions.codeFlashSecure % 32 != 0) return refuse(HALOAPI_ERROR_CODE::CODE_SECURE_NOT_32K_ALIGNED, language, err);
    return true;
}

bool LYX5TzTypeBehavior::checkBoundaryAlignment(const HALO_IDAU_REGION& regions, const HALO_LANGUAGE& language,
                                                std::string& err)
{
    // The alignment is looked at only once both values fit their fields, so the first failure
    // decides the error.
    return fitBoundaryFields({regions.codeFlashSecure, regions.dataFlashSecure}, language, err) &&
           checkCodeSecureAlignment(regions, language, err);
}

// Splits one library code into a lifecycle and a protection code: 19 becomes 4 and 3.
void LYX5TzTypeBehavior::convertQvlDlmToBootDlmPl(const unsigned char& qvlDlmCode, unsigned char& bootDlmCode,
                                                  unsigned char& bootPlCode)
{
    switch (qvlDlmCode) {
    case QVL_OEM_PL2: bootDlmCode = BOOT_DLM_OEM; bootPlCode = BOOT_PL2; break;
    case QVL_OEM_PL1: bootDlmCode = BOOT_DLM_OEM; bootPlCode = BOOT_PL1; break;
    case QVL_OEM_PL0: bootDlmCode = BOOT_DLM_OEM; bootPlCode = BOOT_PL0; break;
    // Codes outside the three OEM ones pass through unchanged, paired with the PL2 code.
    default: bootDlmCode = qvlDlmCode; bootPlCode = BOOT_PL2; break;
    }
}

// The way back from convertQvlDlmToBootDlmPl: 4 with 3 gives 19. Outside OEM the protection code
// is ignored, and OEM with an unknown protection code gives plain 4.
std::uint32_t LYX5TzTypeBehavior::getQvlDlmStateCode(const unsigned char& bootDlmCode, const unsigned char& bootPlCode)
{
    if (bootDlmCode != BOOT_DLM_OEM) return bootDlmCode;
    switch (bootPlCode) {
    case BOOT_PL2: return QVL_OEM_PL2;
    case BOOT_PL1: return QVL_OEM_PL1;
    case BOOT_PL0: return QVL_OEM_PL0;
    default: return BOOT_DLM_OEM;
    }
}

void LYX5TzTypeBehavior::prepareQvlIdauSendDataBuffer(const HALO_IDAU_REGION& regions, unsigned char* buffer)
{
    writeQvlSlot(buffer, 0, regions.codeFlashSecure);
    writeQvlSlot(buffer, 2, regions.dataFlashSecure);
}

bool LYX5TzTypeBehavior::areEqualIdauRegions(const HALO_IDAU_REGION& first, const HALO_IDAU_REGION& second)
{
    return first.codeFlashSecure == second.codeFlashSecure && first.dataFlashSecure == second.dataFlashSecure;
}

bool LYX5TzTypeBehavior::isValidDlmTransition(const HALO_DLM_STATE& current, const HALO_DLM_STATE& target,
                                              const HALO_LANGUAGE& language, std::string& err)
{
    // Restricts the way into OEM alone; other targets pass here and are judged by
    // isValidDlmTargetState.
    if (target == HALO_DLM_STATE::OEM && current != HALO_DLM_STATE::CM)
        return refuse(HALOAPI_ERROR_CODE::OEM_ONLY_FROM_CM, language, err);
    return true;
}

bool LYX5TzTypeBehavior::isValidAlAuthentication(const HALO_AUTH_LEVEL& current, const HALO_AUTH_LEVEL& target,
                                                 const HALO_LANGUAGE& language, std::string& err)
{
    // The order picks the message: AL2 to AL2 is reported as an unsupported current level, not as
    // already reached. AL1 to AL2 passes all three tests.
    if (current == HALO_AUTH_LEVEL::AL2) return refuse(HALOAPI_ERROR_CODE::AL_CURRENT_NOT_SUPPORTED, language, err);
    if (target == HALO_AUTH_LEVEL::AL0) return refuse(HALOAPI_ERROR_CODE::AL_TARGET_NOT_SUPPORTED, language, err);
    if (target == current) return refuse(HALOAPI_ERROR_CODE::AL_ALREADY_IN_TARGET, language, err);
    return true;
}

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
