#include "console/TrustZoneTypes.h"

#include <cstdint>
#include <limits>
#include <stdexcept>

#include "console/ConsoleMessages.h"
#include "console/ConsoleMessenger.h"

namespace TessaroElectronics::HALOConsole {

namespace {

using P = BOUNDARY_PARAMS;

constexpr SHOWN_PARTITION COMET_SIZES[] = {{CFS_SIZE_MESSAGE, &P::codeFlashSecure},
                                           {CFNSC_SIZE_MESSAGE, &P::codeFlashNsc},
                                           {DFS_SIZE_MESSAGE, &P::dataFlashSecure},
                                           {SRAMS_SIZE_MESSAGE, &P::sramSecure},
                                           {SRAMNSC_SIZE_MESSAGE, &P::sramNsc}};
constexpr SHOWN_PARTITION LYX5_SIZES[] = {{CFS_SIZE_MESSAGE, &P::codeFlashSecure},
                                          {DFS_SIZE_MESSAGE, &P::dataFlashSecure}};
constexpr SHOWN_PARTITION LYX5X2_SIZES[] = {{MRAMS_SIZE_MESSAGE, &P::codeFlashSecure}};
constexpr SHOWN_PARTITION LYX5X2_SIP_SIZES[] = {{MRAMS_SIZE_MESSAGE, &P::codeFlashSecure},
                                                {SIP_FLASH_SEC_SIZE_MESSAGE, &P::sipFlashSecure}};
constexpr SHOWN_PARTITION ORVM7_SIZES[] = {{MRAMS_SIZE_MESSAGE, &P::codeFlashSecure},
                                           {DMRAMS_SIZE_MESSAGE, &P::dataFlashSecure}};
constexpr SHOWN_PARTITION LYXW_SIZES[] = {{NVMS_SIZE_MESSAGE, &P::codeFlashSecure}};

}  // namespace

void CometTrustZoneType::printInitializationMessage() { ConsoleMessenger::printLine(INITIALIZING_DEVICE_MESSAGE_COMET); }

void CometTrustZoneType::printSetBoundaryMessage(const BOUNDARY_PARAMS& params)
{
    printBoundaryBlock(COMET_SIZES, params);
}

bool CometTrustZoneType::getDeviceDlmAndPLAL(ITessaroTrustZone* trustZone, HALO_DLM_STATE& dlmState,
                                             HALO_DBG_LEVEL& debugLevel, HALO_PROT_LEVEL&, HALO_AUTH_LEVEL&)
{
    return readDlm(trustZone, dlmState, debugLevel);
}

void CometTrustZoneType::printDeviceStatusMessage(const DLM_STRING_PARAMS& dlm, const BOUNDARY_PARAMS& boundaries,
                                                  const PL_STRING_PARAMS& pl)
{
    printStatusBlock(COMET_SIZES, false, dlm, boundaries, pl);
}

void BrioTrustZoneType::printInitializationMessage() { ConsoleMessenger::printLine(INITIALIZING_DEVICE_MESSAGE_BRIO); }

void BrioTrustZoneType::printSetBoundaryMessage(const BOUNDARY_PARAMS&)
{
    ConsoleMessenger::printLine(BOUNDARY_UNSUPPORTED_MESSAGE);
}

bool BrioTrustZoneType::getDeviceDlmAndPLAL(ITessaroTrustZone* trustZone, HALO_DLM_STATE& dlmState,
                                            HALO_DBG_LEVEL& debugLevel, HALO_PROT_LEVEL&, HALO_AUTH_LEVEL&)
{
    // The group has no lifecycle to show: the read only supplies the text.
    ConsoleMessenger::print(READING_DEVICE_DLM);
    std::string err;
    if (trustZone) trustZone->getCurrentDLM(dlmState, debugLevel, err);
    ConsoleMessenger::printResult(err, false);
    return false;
}

void LYX5TrustZoneType::printInitializationMessage() { ConsoleMessenger::printLine(INITIALIZING_DEVICE_MESSAGE_LYX5); }

void LYX5TrustZoneType::printSetBoundaryMessage(const BOUNDARY_PARAMS& params)
{
    printBoundaryBlock(shownSizes(), params);
}

bool LYX5TrustZoneType::getDeviceDlmAndPLAL(ITessaroTrustZone* trustZone, HALO_DLM_STATE& dlmState,
                                            HALO_DBG_LEVEL& debugLevel, HALO_PROT_LEVEL& protLevel,
                                            HALO_AUTH_LEVEL& authLevel)
{
    const bool dlmRead = readDlm(trustZone, dlmState, debugLevel);
    ConsoleMessenger::print(READING_DEVICE_PLAL);
    std::string err;
    const bool levelsRead = trustZone && trustZone->getCurrentProtAndAuthLevel(protLevel, authLevel, err);
    ConsoleMessenger::printResult(err, levelsRead);
    return dlmRead && levelsRead;
}

void LYX5TrustZoneType::printDeviceStatusMessage(const DLM_STRING_PARAMS& dlm, const BOUNDARY_PARAMS& boundaries,
                                                 const PL_STRING_PARAMS& pl)
{
    printStatusBlock(shownSizes(), true, dlm, boundaries, pl);
}

HALO_IDAU_REGION LYX5TrustZoneType::getHaloMemoryPartitions(const BOUNDARY_PARAMS& params)
{
    HALO_IDAU_REGION region = TrustZoneType::getHaloMemoryPartitions(params);
    if (!params.codeFlashNsc.isPresent) return region;
    // A sum that wrapped could pass as a small, valid size.
    const std::uint64_t folded = std::uint64_t{region.codeFlashSecure} + region.codeFlashNsc;
    if (folded > std::numeric_limits<std::uint32_t>::max())
        throw std::out_of_range("code flash secure and NSC sizes together do not fit 32 bits");
    region.codeFlashSecure = static_cast<std::uint32_t>(folded);
    return region;
}

ShownSizes LYX5TrustZoneType::shownSizes() const { return LYX5_SIZES; }
ShownSizes LYX5x2TrustZoneType::shownSizes() const { return LYX5X2_SIZES; }
ShownSizes LYX5x2SipTrustZoneType::shownSizes() const { return LYX5X2_SIP_SIZES; }
ShownSizes ORVM7ProtectZoneType::shownSizes() const { return ORVM7_SIZES; }
ShownSizes LYXWTrustZoneType::shownSizes() const { return LYXW_SIZES; }

}  // namespace TessaroElectronics::HALOConsole
