// The device codes of lifecycle state, protection and authentication level.
#include "core/TessaroTrustZone.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {

namespace {

// Protection and authentication levels share one code.
constexpr std::uint8_t LEVEL2_CODE = 2;
// Adding a code here means extending both levelFromCode and codeFromLevel, which must stay
// inverses of each other.
constexpr std::uint8_t LEVEL1_CODE = 3;
constexpr std::uint8_t LEVEL0_CODE = 4;
// Equal to LEVEL0_CODE by value only: this 4 is a lifecycle code, the other a protection or
// authentication code, and the two are never compared.
constexpr std::uint8_t DPL_OR_OEM_CODE = 4;
constexpr std::uint8_t LARGEST_DLM_CODE = 8;

// A row carries no code of its own, so its position is the code: a row inserted in the middle
// would shift the meaning of those after it.
struct DlmCodeRow {
    HALO_DLM_STATE state;
    HALO_DBG_LEVEL debugLevel;
};

// Indexed by the device code; code 4 is the device group's to read.
constexpr DlmCodeRow DLM_CODES[LARGEST_DLM_CODE + 1] = {
    {HALO_DLM_STATE::CM, HALO_DBG_LEVEL::DBG2},
    {HALO_DLM_STATE::CM, HALO_DBG_LEVEL::DBG2},
    {HALO_DLM_STATE::SSD, HALO_DBG_LEVEL::DBG2},
    {HALO_DLM_STATE::NSECSD, HALO_DBG_LEVEL::DBG1},
    {HALO_DLM_STATE::UNKNOWN, HALO_DBG_LEVEL::UNKNOWN},
    {HALO_DLM_STATE::LCK_DBG, HALO_DBG_LEVEL::DBG_OFF},
    {HALO_DLM_STATE::LCK_BOOT, HALO_DBG_LEVEL::DBG_OFF},
    {HALO_DLM_STATE::RMA_REQ, HALO_DBG_LEVEL::DBG0},
    {HALO_DLM_STATE::RMA_ACK, HALO_DBG_LEVEL::DBG2},
};

// Both level enumerations number level 2, 1 and 0 as 3, 2 and 1.
template <typename Level>
bool levelFromCode(std::uint8_t code, Level& level)
{
    // Codes 0, 1 and anything above 4 are refused, and level then keeps the caller's value. Code
    // 3, for example, stores the enumerator numbered 2, which is level 1.
    switch (code) {
    case LEVEL2_CODE: level = static_cast<Level>(3); return true;
    case LEVEL1_CODE: level = static_cast<Level>(2); return true;
    case LEVEL0_CODE: level = static_cast<Level>(1); return true;
    default: return false;
    }
}

template <typename Level>
std::uint8_t codeFromLevel(Level level)
{
    // The switch works on the number because the template serves two unrelated enumerations;
    // renumbering either one would break both directions.
    switch (static_cast<std::uint32_t>(level)) {
    case 3: return LEVEL2_CODE;
    case 2: return LEVEL1_CODE;
    case 1: return LEVEL0_CODE;
    // levelFromCode refuses 0xFF, so this answer cannot be read back as a level.
    default: return 0xFF;
    }
}

}  // namespace

// On false neither output has been written, so callers must check the result before using them.
bool TessaroTrustZone::getDlmInfoFromDlmCode(std::uint8_t code, HALO_DLM_STATE& state, HALO_DBG_LEVEL& debugLevel)
{
    // Keeps the index below inside the nine rows, 0 to 8.
    if (code > LARGEST_DLM_CODE) return false;
    if (code == DPL_OR_OEM_CODE) {
        // Only a connected device's group knows what code 4 stands for.
        if (!getTzType()) return false;
        state = getTzType()->getDlmStateForDplOrOemBootCode();
        debugLevel = getTzType()->getDebugLevelForDplOrOemBootCode();
        return true;
    }
    // Code 3, for example, yields NSECSD with DBG1.
    state = DLM_CODES[code].state;
    debugLevel = DLM_CODES[code].debugLevel;
    return true;
}

// Not an exact inverse of getDlmInfoFromDlmCode: codes 0 and 1 both read as CM, but CM is written
// as 1.
std::uint8_t TessaroTrustZone::getDlmCodeFromDlmState(HALO_DLM_STATE state)
{
    switch (state) {
    case HALO_DLM_STATE::CM: return 1;
    case HALO_DLM_STATE::SSD: return 2;
    case HALO_DLM_STATE::NSECSD: return 3;
    case HALO_DLM_STATE::DPL:
    // Two states share code 4, so the code alone cannot tell them apart on the way back.
    case HALO_DLM_STATE::OEM: return DPL_OR_OEM_CODE;
    case HALO_DLM_STATE::LCK_DBG: return 5;
    case HALO_DLM_STATE::LCK_BOOT: return 6;
    case HALO_DLM_STATE::RMA_REQ: return 7;
    case HALO_DLM_STATE::RMA_ACK: return 8;
    // Above LARGEST_DLM_CODE, so getDlmInfoFromDlmCode refuses it.
    default: return 0xFF;
    }
}

std::uint8_t TessaroTrustZone::getProtectionLevelCode(HALO_PROT_LEVEL level)
{
    return codeFromLevel(level);
}

std::uint8_t TessaroTrustZone::getAuthenticationLevelCode(HALO_AUTH_LEVEL level)
{
    return codeFromLevel(level);
}

bool TessaroTrustZone::getProtLevelFromCode(std::uint8_t code, HALO_PROT_LEVEL& level)
{
    return levelFromCode(code, level);
}

bool TessaroTrustZone::getAuthLevelFromCode(std::uint8_t code, HALO_AUTH_LEVEL& level)
{
    return levelFromCode(code, level);
}

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
