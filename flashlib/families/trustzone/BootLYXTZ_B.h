#pragma once

#include <vector>

#include "api/core/Types.h"
#include "families/trustzone/TrustZoneCommandSet.h"

// Boot commands of LYX trust-zone devices, variant B. These devices use
// codes of their own for states and levels, which the commands translate;
// their boot ROM also takes a boot image over the raw serial line.
class BootLYXTZ_B : public TzLyxCommandSet<TZ_LYXTZ_B> {
public:
    static constexpr u32 FLASH_PROTECTION_SIZE = 7;
    static constexpr u8 ROOT_OF_TRUST_132 = 0x16;
    static constexpr u8 ROOT_OF_TRUST_164 = 0x18;
    static constexpr u8 PSW_ENCRYPTED = 0x11;
    static constexpr u8 PSW_ENCRYPTED_SIGNED = 0x22;
    static constexpr u32 IMAGE_SIZE_LIMIT = 0xFFFFFF;
    static constexpr u8 NOT_A_KEY = 0xFF;

    // `isState`: current and target are lifecycle states, else levels.
    static u32 Auth_Challenge(AbstractDriver* link, u8 current, u8 target, u8 mode, u8* challenge, bool isState)
    {
        return TzCommands::Auth_Challenge(TZ_LYXTZ_B, link, current, target, mode, challenge, isState);
    }
    static u32 EncryptedWriteCommandV2(AbstractDriver* link, u32 size, const u8* record)
    {
        return TzCommands::EncryptedWriteCommandV2(TZ_LYXTZ_B, link, size, record);
    }
    static u32 Write_OemRootKey(AbstractDriver* link, u8 keyId, u8 rootOfTrustType, const u8* key, u32 length);
    static u32 Verify_OemRootKey(AbstractDriver* link, u8 keyId, u8 rootOfTrustType);
    static u32 SetFlashProtection(AbstractDriver* link, const u8* bits);
    static u32 GetFlashProtection(AbstractDriver* link, u8* bits);
    static u8 OptTypeToKeyType(u32 optionType);
    static u32 GetOEMRootPublicKeyDataSize(u8 rootOfTrustType);

    // Raw exchanges with the boot ROM, without frames.
    static u32 DownloadImage(AbstractDriver* link, const std::vector<u8>& image, bool withHeader, u8 headerType);
    static u32 CommunicateSettingPhase(AbstractDriver* link);
};
