#pragma once

#include <vector>

#include "api/FlashSession.h"
#include "api/Types.h"

// Family rules of LYX trust-zone devices, variant A: authentication,
// boundaries, lifecycle key types and the external-memory boot program.
class UtilityLYX {
public:
    static constexpr u32 BUILT_IN_BOOT_PROGRAM_SIZE = 208;

    static u32 TransitStateWithAuthentication(const FlashSession& session, u8 target, u8 mode);
    static bool RequireTransitAuthenticationLevel(const FlashSession& session, u8 target);
    static u32 TransitAuthenticationLevel(const FlashSession& session, u8 target);

    static u32 UpdateBoundaryInfo(const FlashSession& session);
    static void ConvertBootBoundaryToOption(const FlashSession& session, const u16* boundary, u32* option);
    static void OverwriteBootBoundaryToOption(const FlashSession& session, const u16* boundary, u32* option);
    static u32 ConvertOptionToBootBoundary(const FlashSession& session, const u32* option, u16* boundary);

    static std::vector<u32> GetDlmOptTypeKeys(const FlashSession& session);

    // The boot firmware needs a boot program before external flash can be
    // reached; failures are not reported.
    static void InitExternalMemoryBootCommand(const FlashSession& session);
    static const std::vector<u8>& BuiltInBootProgram();
};
