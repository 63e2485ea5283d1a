#pragma once

#include <vector>

#include "api/FlashSession.h"
#include "api/core/AddressRange.h"
#include "api/core/Types.h"
#include "families/trustzone/TzUtilityCommon.h"

// Family rules of LYX trust-zone devices, variant A: authentication,
// boundaries, lifecycle key types and the external-memory boot program.
class UtilityLYX : public TzUtilityCommon<TzAuthentication::PROFILE_LYXTZ> {
public:
    static constexpr u32 BUILT_IN_BOOT_PROGRAM_SIZE = 208;

    static void ConvertBootBoundaryToOption(const FlashSession& session, const u16* boundary, u32* option);
    static void OverwriteBootBoundaryToOption(const FlashSession& session, const u16* boundary, u32* option);
    static u32 ConvertOptionToBootBoundary(const FlashSession& session, const u32* option, u16* boundary);

    static std::vector<u32> GetDlmOptTypeKeys(const FlashSession& session);

    // The boot firmware needs a boot program before external flash can be
    // reached; failures are not reported.
    static void InitExternalMemoryBootCommand(const FlashSession& session);
    static const std::vector<u8>& BuiltInBootProgram();
    // Sends the external-loader configuration's boot program once per session,
    // before the first range that starts in external flash.
    static u32 SetupExternalMemoryBootCommand(const FlashSession& session, const AddressRange& ranges);
};
