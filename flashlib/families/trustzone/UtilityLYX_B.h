#pragma once

#include <vector>

#include "api/FlashSession.h"
#include "api/core/Types.h"
#include "families/trustzone/TzUtilityCommon.h"

// Family rules of LYX trust-zone devices, variant B: authentication,
// boundaries, lifecycle key types, and the downloads to the boot ROM.
class UtilityLYX_B : public TzUtilityCommon<TzAuthentication::PROFILE_LYXTZ_B> {
public:
    static constexpr u32 BOOT_IMAGE_USER = 1;
    static constexpr u32 BOOT_IMAGE_PSW_ENCRYPTED = 2;
    static constexpr u32 BOOT_IMAGE_PSW_ENCRYPTED_SIGNED = 3;
    static constexpr u32 INQUIRY_TIMEOUT_MS = 500;

    static void ConvertBootBoundaryToOption(const FlashSession& session, const u16* boundary, u32* option);
    static u32 ConvertOptionToBootBoundary(const FlashSession& session, const u32* option, u16* boundary);

    static std::vector<u32> GetDlmOptTypeKeys(const FlashSession& session);

    // True when the device does not answer an inquiry within 500 ms.
    static bool IsNotProvisioningSWDownloaded(const FlashSession& session);
    static u32 SetupProvisioningSW(const FlashSession& session);
    static u32 DownloadUserImage(const FlashSession& session);
    static bool IsEmptyOemRootPublicKey(const FlashSession& session);
};
