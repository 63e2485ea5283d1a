/*
 * Carries the key, protection and download exchanges of variant B devices. Key and protection
 * calls pack a few bytes and hand them to TzCommands with the protocol P, which does the framing.
 * A download leaves frames aside: it resets the device until the boot ROM prompts, sends a
 * six-byte header, streams the image and compares checksum bytes. The settling phase is a separate
 * raw exchange with its own timeout and retries.
 */
#include "families/trustzone/BootLYXTZ_B.h"

#include <algorithm>

#include "api/core/Result.h"
#include "api/core/Utility.h"
#include "image/OptBuffer.h"
#include "link/AbstractDriver.h"
#include "link/TemporaryTimeout.h"

namespace {

constexpr u8 CMD_WRITE_OEM_ROOT_KEY = 0x2E;
constexpr u8 CMD_VERIFY_OEM_ROOT_KEY = 0x2F;
constexpr u8 CMD_SET_FLASH_PROTECTION = 0x4A;
constexpr u8 CMD_GET_FLASH_PROTECTION = 0x4B;

const TzProtocol& P = TZ_LYXTZ_B;

// The boot ROM's download handshake.
constexpr u8 HEADER_START = 0x01;
constexpr u8 HEADER_MARK = 0x5A;
constexpr u8 PROMPT_WITH_HEADER = 0x11;
constexpr u8 PROMPT_WITHOUT_HEADER = 0x02;
constexpr u8 ACK = 0x06;
constexpr u8 NAK = 0x15;
constexpr u32 HANDSHAKE_TRIES = 3;
constexpr u32 PROMPT_PASSES = 5;
constexpr u32 PROMPT_READS = 5;
constexpr u32 PROMPT_TIMEOUT_MS = 100;
constexpr u32 RESET_WAIT_MS = 50;
constexpr u8 RESET_LOW = 0;
constexpr u8 RESET_RELEASED = 2;
constexpr u32 PIECE = 1024;

// The settling phase after a download.
constexpr u32 SETTLE_TIMEOUT_MS = 300;
constexpr u32 SETTLE_ATTEMPTS = 10;
constexpr u8 SETTLE_DONE = 0x55;

u32 SendByte(AbstractDriver* link, u8 value) { return link->SendRecv(&value, 1, nullptr, 0); }

u32 ReadByte(AbstractDriver* link, u8* value) { return link->SendRecv(nullptr, 0, value, 1); }

// Resets the device until its boot ROM prompts, up to five passes.
u32 AwaitPrompt(AbstractDriver* link, u8 prompt)
{
    // The guard lives until the return, so the short timeout covers the reads of all passes. If
    // each read runs its full 100 ms, a pass takes 50 + 5 * 100 + 50 = 600 ms and the five passes
    // about 3 s.
    TemporaryTimeout timeout(link, PROMPT_TIMEOUT_MS);
    for (u32 pass = 0; pass < PROMPT_PASSES; ++pass) {
        // Old input is dropped before the reset; dropping it after the release could lose the
        // prompt itself.
        link->ClearBuffer();
        link->SetReset(RESET_LOW);
        Wait_ms(RESET_WAIT_MS);
        link->SetReset(RESET_RELEASED);
        for (u32 read = 0; read < PROMPT_READS; ++read) {
            u8 value = 0;
            // A failed read or a different byte uses up one of the five reads and does not end the
            // pass.
            if (ReadByte(link, &value) == 0 && value == prompt) return SetResult(0);
        }
        Wait_ms(RESET_WAIT_MS);
    }
    return SetResult(qvlerr::PROGRAMMER_UPLOAD);
}

// Each attempt starts again from a reset, because AwaitPrompt resets the device. `header` must
// hold six bytes. After three failed attempts the caller gets the error of the last one.
u32 Handshake(AbstractDriver* link, const u8* header, u8 prompt)
{
    u32 result = 0;
    for (u32 attempt = 0; attempt < HANDSHAKE_TRIES; ++attempt) {
        result = AwaitPrompt(link, prompt);
        if (result != 0) continue;
        // Prompt bytes still waiting would otherwise be read below as the answer to the header.
        link->ClearBuffer();
        result = link->SendRecv(header, 6, nullptr, 0);
        if (result != 0) continue;
        u8 answer = 0;
        result = ReadByte(link, &answer);
        if (result != 0) continue;
        if (answer == ACK) return SetResult(0);
        // An answer other than ACK fails the attempt, and this code is what the caller sees if no
        // attempt is left.
        result = SetResult(qvlerr::PROGRAMMER_UPLOAD);
    }
    return result;
}

}  // namespace

u32 BootLYXTZ_B::Write_OemRootKey(AbstractDriver* link, u8 keyId, u8 rootOfTrustType, const u8* key, u32 length)
{
    const u8 head[2] = {keyId, rootOfTrustType};
    return TzCommands::CommandThenData(P, link, CMD_WRITE_OEM_ROOT_KEY, head, 2, key, length, TzCommands::ONE_FRAME);
}

u32 BootLYXTZ_B::Verify_OemRootKey(AbstractDriver* link, u8 keyId, u8 rootOfTrustType)
{
    const u8 data[2] = {keyId, rootOfTrustType};
    return TzCommands::Command(P, link, CMD_VERIFY_OEM_ROOT_KEY, data, 2);
}

u32 BootLYXTZ_B::SetFlashProtection(AbstractDriver* link, const u8* bits)
{
    // `bits` must point to FLASH_PROTECTION_SIZE (7) bytes, as no length is passed in.
    return TzCommands::Command(P, link, CMD_SET_FLASH_PROTECTION, bits, FLASH_PROTECTION_SIZE);
}

u32 BootLYXTZ_B::GetFlashProtection(AbstractDriver* link, u8* bits)
{
    // The buffer needs room for the same 7 bytes that SetFlashProtection sends.
    return TzCommands::Query(P, link, CMD_GET_FLASH_PROTECTION, bits, FLASH_PROTECTION_SIZE);
}

// AL2KEY gives 1 and AL1KEY gives 2, so the digit in the name is not the key type. Callers must
// test for NOT_A_KEY before using the value.
u8 BootLYXTZ_B::OptTypeToKeyType(u32 optionType)
{
    switch (optionType) {
    case opttype::RMAKEY: return 3;
    case opttype::AL2KEY: return 1;
    case opttype::AL1KEY: return 2;
    default: return NOT_A_KEY;
    }
}

// An unknown type gives 0, which callers can tell from a real size.
u32 BootLYXTZ_B::GetOEMRootPublicKeyDataSize(u8 rootOfTrustType)
{
    switch (rootOfTrustType) {
    case ROOT_OF_TRUST_132: return 132;
    case ROOT_OF_TRUST_164: return 164;
    default: return 0;
    }
}

u32 BootLYXTZ_B::DownloadImage(AbstractDriver* link, const std::vector<u8>& image, bool withHeader, u8 headerType)
{
    // The header has three bytes for the size, so a larger image would be announced with a
    // truncated length.
    if (image.size() > IMAGE_SIZE_LIMIT) return SetResult(qvlerr::INVALID_SIZE, "Provisioning SW");
    // The checksum is the XOR of the image bytes without the header: 0x01, 0x02, 0x04 give 0x07,
    // and an empty image gives 0.
    u8 expected = 0;
    for (u8 b : image) expected ^= b;
    const u32 size = static_cast<u32>(image.size());
    // The size goes low byte first: 70000 is 0x011170 and is sent as 0x70, 0x11, 0x01. Without a
    // header mark the second and third bytes are zero, but six bytes are still sent.
    const u8 header[6] = {HEADER_START,
                          static_cast<u8>(withHeader ? HEADER_MARK : 0x00),
                          static_cast<u8>(withHeader ? headerType : 0x00),
                          static_cast<u8>(size),
                          static_cast<u8>(size >> 8),
                          static_cast<u8>(size >> 16)};
    u32 result = Handshake(link, header, withHeader ? PROMPT_WITH_HEADER : PROMPT_WITHOUT_HEADER);
    if (result != 0) return result;
    // 2500 bytes go out as 1024, 1024 and 452.
    for (u32 done = 0; done < size; done += PIECE) {
        result = link->SendRecv(image.data() + done, std::min(PIECE, size - done), nullptr, 0);
        if (result != 0) return result;
    }
    u8 sum = 0;
    result = ReadByte(link, &sum);
    if (result != 0) return result;
    if (sum == expected) return SendByte(link, ACK);
    // The device is told of the mismatch first; if even that fails, the link error is returned in
    // place of the mismatch.
    result = SendByte(link, NAK);
    if (result != 0) return result;
    return SetResult(qvlerr::PROGRAMMER_UPLOAD, "Mismatch CRC");
}

u32 BootLYXTZ_B::CommunicateSettingPhase(AbstractDriver* link)
{
    u32 result = 0;
    {
        // The inner block ends the guard before SETTLE_DONE is sent, so the short timeout covers
        // only the attempts.
        TemporaryTimeout timeout(link, SETTLE_TIMEOUT_MS);
        for (u32 attempt = 0; attempt < SETTLE_ATTEMPTS; ++attempt) {
            link->ClearBuffer();
            static constexpr u8 ZEROS[3] = {0x00, 0x00, 0x00};
            result = link->SendRecv(ZEROS, 3, nullptr, 0);
            u8 answer = 0xFF;
            if (result == 0) result = ReadByte(link, &answer);
            if (result == 0 && answer == 0x00) break;
            // A wrong answer is turned into an error, so that after the tenth attempt the check
            // below the block does not take it for success.
            if (result == 0) result = SetResult(qvlerr::UNRECOGNIZED_RESPONSE, string_Format("0x%02X", answer));
            // The device may still answer this attempt after a later one has
            // taken its first answer: the next request reads that off first.
            link->ExchangeFailed(result);
        }
    }
    if (result != 0) return result;
    return SendByte(link, SETTLE_DONE);
}
