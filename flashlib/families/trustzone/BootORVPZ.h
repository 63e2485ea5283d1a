#pragma once

#include "api/core/Types.h"
#include "families/trustzone/TrustZoneCommandSet.h"

// Boot commands of ORV protect-zone devices. Their area records carry a
// leading reserved byte.
class BootORVPZ : public TzCommandSet<TZ_ORVPZ> {
public:
    static constexpr u32 WRAPPED_KEY_EXTRA = 52;  // a wrapped key is its key size plus 52 bytes
    static constexpr u8 ENDIAN_LITTLE = 0;
    static constexpr u8 ENDIAN_BIG = 1;

    static u32 Auth_Challenge(AbstractDriver* link, u8 current, u8 target, u8 mode, u8* challenge)
    {
        return TzCommands::Auth_Challenge(TZ_ORVPZ, link, current, target, mode, challenge, true);
    }
    static u32 EncryptedWriteCommand(AbstractDriver* link, u32 size, const u8* record)
    {
        return TzCommands::EncryptedWriteCommandV2(TZ_ORVPZ, link, size, record);
    }
    static u32 UpdateCodeCertificate(AbstractDriver* link, u8 kind, u8 arcMode, const u8* certificate,
                                     u16 certificateLength, const u8* data, u16 dataLength);
    static u32 CheckCodeCertificate(AbstractDriver* link, u8 arcMode, u16 length1, u16 length2, u32* value);
    static u32 Write_Key(AbstractDriver* link, u8 keyType, u8 storageId, u16 keySize, const u8* key, u32 length);
    static u32 Verify_Key(AbstractDriver* link, u8 keyType, u8 storageId);
    // The command carries the key size; the `length` bytes of wrapped key
    // data follow in frames of at most 1024 bytes.
    static u32 Write_UserKey(AbstractDriver* link, u32 index, u8 keyType, u16 keySize, u32 length, const u8* key);
    static u32 NoticeEndian(AbstractDriver* link, u8 endian);
    static u32 SetParameter(AbstractDriver* link, u8 id, bool flag);
};
