/*
 * Builds the request bytes for a set of boot commands and sends them through the shared TzCommands
 * layer or directly through the protocol's frame. Each call is one exchange, with no state kept
 * here between calls. Multi-byte numbers are sent with the high byte first. Arguments checked here
 * are refused before the link is used, and outputs handled here are filled in only after a
 * successful exchange.
 */
#include "families/trustzone/BootLYXTZ.h"

#include <cstring>

#include "api/core/Result.h"
#include "families/trustzone/TzBytes.h"
#include "image/OptBuffer.h"
#include "link/SecretExchange.h"

namespace {

constexpr u8 CMD_ENCRYPTED_WRITE = 0x1A;
constexpr u8 CMD_CHECK_CERTIFICATE = 0x27;
constexpr u8 CMD_WRITE_OEM_ROOT_KEY = 0x2E;
constexpr u8 CMD_VERIFY_OEM_ROOT_KEY = 0x2F;
constexpr u8 CMD_AUTHENTICATE = 0x30;
constexpr u8 CMD_EXTERNAL_FLASH = 0x36;
constexpr u8 CMD_SET_SIP = 0x38;
constexpr u8 CMD_GET_SIP = 0x39;
constexpr u8 CMD_SET_LOCK_BIT = 0x4A;
constexpr u8 CMD_GET_LOCK_BIT = 0x4B;

const TzProtocol& P = TZ_LYXTZ;

// Pieces of the version-1 secure-factory record after its command part
// (bytes 8 to 91): offset, length, and the flag byte that must be non-zero
// for the piece to go out (0: always).
struct RecordPiece {
    u32 offset;
    u32 length;
    u32 flagOffset;
};
// The two optional pieces each have their flag in the byte just before them, at 139 and 191. The
// flag bytes themselves are not sent.
constexpr RecordPiece V1_PIECES[] = {{92, 44, 0}, {140, 48, 139}, {192, 48, 191}, {240, 28, 0}};

// The request of the external-flash setting: clock, mode byte (0x00 when the
// flag is set), the program's size.
struct ExternalFlashHead {
    // The initialiser sets the first two bytes and the body the other four. Clock 8 with the flag
    // set and a size of 0x12000 gives 08 00 00 01 20 00.
    ExternalFlashHead(u8 clock, bool flag, u32 size) : bytes{clock, static_cast<u8>(flag ? 0x00 : 0x01)}
    {
        tzbytes::PutBig32(bytes + 2, size);
    }
    u8 bytes[6];
};

}  // namespace

u32 BootLYXTZ::CheckIDAuth(AbstractDriver* link, const u8* id)
{
    if (id == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
    // Lives until the function returns, so it covers the whole exchange that carries the ID code.
    SecretExchange secret(link);
    return TzCommands::Command(P, link, CMD_AUTHENTICATE, id, ID_CODE_SIZE);
}

u32 BootLYXTZ::EncryptedWriteCommandV1(AbstractDriver* link, u32 size, const u8* record)
{
    if (size != ENCRYPTED_HEADER_V1 || record == nullptr) {
        return SetResult(qvlerr::INVALID_ARGUMENT, "Unsupported sfp header size");
    }
    // The first 8 bytes of the record stay behind; 84 bytes from offset 8 reach up to 91, where
    // the table of pieces takes over at 92.
    u32 result = TzCommands::Command(P, link, CMD_ENCRYPTED_WRITE, record + 8, 84);
    for (const RecordPiece& piece : V1_PIECES) {
        if (result != 0) break;
        // A zero flag skips its piece without an error. With byte 139 zero and byte 191 set,
        // pieces of 44, 48 and 28 bytes follow the command.
        if (piece.flagOffset != 0 && record[piece.flagOffset] == 0) continue;
        result = P.frame.ProcessData(link, CMD_ENCRYPTED_WRITE, record + piece.offset, piece.length);
    }
    return result;
}

u32 BootLYXTZ::UpdateCodeCertificate(AbstractDriver* link, u8 kind, const u8* certificate, u16 certificateLength,
                                     const u8* data, u16 dataLength)
{
    u8 head[5] = {kind};
    // Both lengths go out ahead of the contents: a certificate of 0x0123 bytes puts 01 23 after
    // the kind byte.
    tzbytes::PutBig16(head + 1, certificateLength);
    tzbytes::PutBig16(head + 3, dataLength);
    return TzCommands::UpdateCodeCertificate(P, link, head, 5, certificate, certificateLength, data, dataLength);
}

u32 BootLYXTZ::CheckCodeCertificate(AbstractDriver* link, u16 length1, u16 length2, u32* value)
{
    if (value == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
    // The first byte depends on length1 alone: 0xFF when it is 0, otherwise 2. Both lengths are
    // sent in either case.
    u8 data[5] = {static_cast<u8>(length1 == 0 ? 0xFF : 2)};
    tzbytes::PutBig16(data + 1, length1);
    tzbytes::PutBig16(data + 3, length2);
    u8 answer[4];
    const u32 result = TzCommands::CommandWithAnswer(P, link, CMD_CHECK_CERTIFICATE, data, 5, answer, 4);
    if (result == 0) *value = tzbytes::Big32(answer);
    return result;
}

u32 BootLYXTZ::Write_OemRootKey(AbstractDriver* link, u8 keyId, bool flag, const u8* key, u32 length)
{
    // A cleared flag is 0xFF here but 0x01 in the external-flash request, so the two encodings
    // cannot be shared.
    const u8 head[2] = {keyId, static_cast<u8>(flag ? 0x00 : 0xFF)};
    return TzCommands::CommandThenData(P, link, CMD_WRITE_OEM_ROOT_KEY, head, 2, key, length, TzCommands::ONE_FRAME);
}

u32 BootLYXTZ::Verify_OemRootKey(AbstractDriver* link, u8 keyId)
{
    return TzCommands::Command(P, link, CMD_VERIFY_OEM_ROOT_KEY, &keyId, 1);
}

u32 BootLYXTZ::ExternalFlashSetting(AbstractDriver* link, u8 clock, bool flag, u32 size, const u8* data)
{
    const ExternalFlashHead head(clock, flag, size);
    return TzCommands::CommandThenData(P, link, CMD_EXTERNAL_FLASH, head.bytes, sizeof head.bytes, data, size,
                                       TzCommands::PIECES);
}

u32 BootLYXTZ::ExternalFlashSetting(AbstractDriver* link, u8 clock, bool flag, u32 size,
                                    const TzCommands::DataSource& source)
{
    // Same request as the overload above; only the program data differs, coming from a source
    // instead of one block in memory.
    const ExternalFlashHead head(clock, flag, size);
    return TzCommands::CommandThenData(P, link, CMD_EXTERNAL_FLASH, head.bytes, sizeof head.bytes, source, size,
                                       TzCommands::PIECES);
}

u32 BootLYXTZ::SetSipFlashVarious(AbstractDriver* link, u8 parameter, u32 length, const u8* data)
{
    // The limit keeps the copy inside the request array. A null pointer is accepted with length 0,
    // and the copy is then skipped because memcpy may not be given null even for no bytes.
    if (length > SIP_DATA_LIMIT || (length != 0 && data == nullptr)) return SetResult(qvlerr::INVALID_ARGUMENT);
    u8 request[1 + SIP_DATA_LIMIT] = {parameter};
    if (length != 0) std::memcpy(request + 1, data, length);
    return TzCommands::Command(P, link, CMD_SET_SIP, request, 1 + length);
}

u32 BootLYXTZ::GetSipFlashVarious(AbstractDriver* link, u8 parameter, u32 capacity, u8* buffer, u32* count)
{
    if (count == nullptr || (capacity != 0 && buffer == nullptr)) return SetResult(qvlerr::INVALID_ARGUMENT);
    // The answer first lands in a buffer of full frame size, so one that exceeds the caller's
    // capacity is refused before the caller's buffer or count is touched.
    u8 answer[KindAFrame::DATA_LIMIT];
    u32 received = 0;
    const u32 result =
        P.frame.ProcessCommand(link, CMD_GET_SIP, &parameter, 1, answer, KindAFrame::DATA_LIMIT, &received);
    if (result != 0) return result;
    if (received > capacity) {
        return SetResult(qvlerr::INVALID_SIZE, "Invalid data size detected in GetSipFlashVarious");
    }
    if (received != 0) std::memcpy(buffer, answer, received);
    *count = received;
    return 0;
}

u32 BootLYXTZ::SetLockBit(AbstractDriver* link, const u8* bits)
{
    return TzCommands::Command(P, link, CMD_SET_LOCK_BIT, bits, LOCK_BIT_SIZE);
}

u32 BootLYXTZ::GetLockBit(AbstractDriver* link, u8* bits)
{
    // The caller's buffer must have room for LOCK_BIT_SIZE bytes, as no length is passed in.
    return TzCommands::Query(P, link, CMD_GET_LOCK_BIT, bits, LOCK_BIT_SIZE);
}

u8 BootLYXTZ::OptTypeToKeyType(u32 optionType)
{
    // Numbers 1 and 2 are each used for two option types, so a key type cannot be turned back into
    // one. Callers must test for NOT_A_KEY before using the result as a key number.
    switch (optionType) {
    case opttype::KEY_128: return 0;
    case opttype::SECKEY: return 1;
    case opttype::NONSECKEY: return 2;
    case opttype::RMAKEY: return 3;
    case opttype::KEY_136: return 4;
    case opttype::AL2KEY: return 1;
    case opttype::AL1KEY: return 2;
    default: return NOT_A_KEY;
    }
}
