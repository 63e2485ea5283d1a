#pragma once

#include "api/core/Types.h"
#include "families/trustzone/TrustZoneCommandSet.h"

// Boot commands of LYX trust-zone devices, variant A. States and levels
// travel as the library's own numbers.
class BootLYXTZ : public TzLyxCommandSet<TZ_LYXTZ> {
public:
    static constexpr u32 ENCRYPTED_HEADER_V1 = 268;
    static constexpr u32 LOCK_BIT_SIZE = 18;
    static constexpr u32 ID_CODE_SIZE = 16;
    static constexpr u32 SIP_DATA_LIMIT = 254;
    static constexpr u8 SIP_STATUS_REGISTER = 17;  // option type 1553 of the image
    static constexpr u8 SIP_PMR = 18;              // option type 1554 of the image
    static constexpr u8 OCTA_CLOCK_BUILT_IN = 3;   // clock of the built-in external-memory boot program
    static constexpr u8 NOT_A_KEY = 0xFF;

    static u32 Auth_Challenge(AbstractDriver* link, u8 current, u8 target, u8 mode, u8* challenge)
    {
        return TzCommands::Auth_Challenge(TZ_LYXTZ, link, current, target, mode, challenge, true);
    }
    static u32 CheckIDAuth(AbstractDriver* link, const u8* id);
    static u32 EncryptedWriteCommandV1(AbstractDriver* link, u32 size, const u8* record);
    static u32 EncryptedWriteCommandV2(AbstractDriver* link, u32 size, const u8* record)
    {
        return TzCommands::EncryptedWriteCommandV2(TZ_LYXTZ, link, size, record);
    }
    // One data frame with the certificate followed by the data.
    static u32 UpdateCodeCertificate(AbstractDriver* link, u8 kind, const u8* certificate, u16 certificateLength,
                                     const u8* data, u16 dataLength);
    static u32 CheckCodeCertificate(AbstractDriver* link, u16 length1, u16 length2, u32* value);
    static u32 Write_OemRootKey(AbstractDriver* link, u8 keyId, bool flag, const u8* key, u32 length);
    static u32 Verify_OemRootKey(AbstractDriver* link, u8 keyId);
    static u32 ExternalFlashSetting(AbstractDriver* link, u8 clock, bool flag, u32 size, const u8* data);
    // The same, each data frame taken from `source` as it goes out.
    static u32 ExternalFlashSetting(AbstractDriver* link, u8 clock, bool flag, u32 size,
                                    const TzCommands::DataSource& source);
    static u32 SetSipFlashVarious(AbstractDriver* link, u8 parameter, u32 length, const u8* data);
    static u32 GetSipFlashVarious(AbstractDriver* link, u8 parameter, u32 capacity, u8* buffer, u32* count);
    static u32 SetLockBit(AbstractDriver* link, const u8* bits);
    static u32 GetLockBit(AbstractDriver* link, u8* bits);
    // The key type byte of a key held under an option type; 0xFF for none.
    static u8 OptTypeToKeyType(u32 optionType);
};
