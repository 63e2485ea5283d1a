/*
 * Packs the arguments of the protect-zone boot commands into small heads, with 16-bit and 32-bit
 * values high byte first, and passes them to TzCommands with the protocol TZ_ORVPZ. The two
 * key-writing commands hold a SecretExchange while the key data goes out.
 */
#include "families/trustzone/BootORVPZ.h"

#include "api/core/Result.h"
#include "families/trustzone/TzBytes.h"
#include "link/SecretExchange.h"

namespace {

constexpr u8 CMD_CHECK_CERTIFICATE = 0x27;
constexpr u8 CMD_WRITE_KEY = 0x28;
constexpr u8 CMD_VERIFY_KEY = 0x29;
constexpr u8 CMD_WRITE_USER_KEY = 0x2A;
constexpr u8 CMD_NOTICE_ENDIAN = 0x36;
constexpr u8 CMD_SET_PARAMETER = 0x51;

const TzProtocol& P = TZ_ORVPZ;

}  // namespace

u32 BootORVPZ::UpdateCodeCertificate(AbstractDriver* link, u8 kind, u8 arcMode, const u8* certificate,
                                     u16 certificateLength, const u8* data, u16 dataLength)
{
    // The initializer zeroes the rest of the array, so bytes 6 and 7 go out as zero after the two
    // lengths.
    u8 head[8] = {kind, arcMode};
    tzbytes::PutBig16(head + 2, certificateLength);
    tzbytes::PutBig16(head + 4, dataLength);
    return TzCommands::UpdateCodeCertificate(P, link, head, 8, certificate, certificateLength, data, dataLength);
}

u32 BootORVPZ::CheckCodeCertificate(AbstractDriver* link, u8 arcMode, u16 length1, u16 length2, u32* value)
{
    // The pointer is checked before anything is sent; `*value` is written only when the command
    // succeeds.
    if (value == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
    // The first byte depends on the first length alone: 0xFF when it is zero, otherwise 2.
    u8 data[8] = {static_cast<u8>(length1 == 0 ? 0xFF : 2), arcMode};
    tzbytes::PutBig16(data + 2, length1);
    tzbytes::PutBig16(data + 4, length2);
    u8 answer[4];
    const u32 result = TzCommands::CommandWithAnswer(P, link, CMD_CHECK_CERTIFICATE, data, 8, answer, 4);
    if (result == 0) *value = tzbytes::Big32(answer);
    return result;
}

u32 BootORVPZ::Write_Key(AbstractDriver* link, u8 keyType, u8 storageId, u16 keySize, const u8* key, u32 length)
{
    u8 head[6] = {keyType, storageId};
    tzbytes::PutBig16(head + 2, keySize);
    // Declared before the command so that it is alive for the whole transfer and ends at the
    // return.
    SecretExchange secret(link);
    return TzCommands::CommandThenData(P, link, CMD_WRITE_KEY, head, 6, key, length, TzCommands::ONE_FRAME);
}

u32 BootORVPZ::Verify_Key(AbstractDriver* link, u8 keyType, u8 storageId)
{
    const u8 data[4] = {keyType, storageId, 0x00, 0x00};
    return TzCommands::Command(P, link, CMD_VERIFY_KEY, data, 4);
}

u32 BootORVPZ::Write_UserKey(AbstractDriver* link, u32 index, u8 keyType, u16 keySize, u32 length, const u8* key)
{
    // No initializer is needed, because index (4), type (1) and size (2) fill all seven bytes.
    u8 head[7];
    tzbytes::PutBig32(head, index);
    head[4] = keyType;
    tzbytes::PutBig16(head + 5, keySize);
    SecretExchange secret(link);
    return TzCommands::CommandThenData(P, link, CMD_WRITE_USER_KEY, head, 7, key, length,
                                       TzCommands::PIECES_OR_EMPTY_FRAME);
}

u32 BootORVPZ::NoticeEndian(AbstractDriver* link, u8 endian)
{
    return TzCommands::Command(P, link, CMD_NOTICE_ENDIAN, &endian, 1);
}

u32 BootORVPZ::SetParameter(AbstractDriver* link, u8 id, bool flag)
{
    // The sense is inverted: true sends 0x00 and false sends 0x07.
    const u8 data[2] = {id, static_cast<u8>(flag ? 0x00 : 0x07)};
    return TzCommands::Command(P, link, CMD_SET_PARAMETER, data, 2);
}
