#pragma once

#include <vector>

#include "api/FlashSession.h"
#include "api/core/Types.h"
#include "families/trustzone/TzUtilityCommon.h"

// Family rules of ORV protect-zone devices: authentication, boundaries and
// the boot key table.
class UtilityORVPZ : public TzUtilityCommon<TzAuthentication::PROFILE_ORVPZ> {
public:
    struct KeyRow {
        u32 optionType;
        u8 storageId;
        u8 bootKeyType;
        u32 keySize;
    };
    static const KeyRow KeyTable[16];

    static void ConvertBootBoundaryToOption(const FlashSession& session, const u16* boundary, u32* option);
    static u32 ConvertOptionToBootBoundary(const FlashSession& session, const u32* option, u16* boundary);

    // 0, 0xFF and 0 for an option type outside the table.
    static u32 GetKeySize(u32 optionType);
    static u8 GetBootKeyType(u32 optionType);
    static u8 GetBootKeyStorageId(u32 optionType);
    // The 32-byte key types, then the 80-byte ones.
    static std::vector<u32> GetSupportedKeyTypes();
};
