/*
 * Builds the TrustZone boot commands and decodes their answers, on top of the frame object held in
 * a TzProtocol. Command, CommandWithAnswer and CommandThenData carry most of the traffic, and the
 * other functions pack arguments into bytes, call one of them and unpack the reply. The protocol
 * value also says whether lifecycle codes must be translated and how long an area record is, so
 * one set of functions serves three protocols. A result of 0 means success, and the argument
 * checks made here return an error before anything is sent. Writes and reads in blocks need an
 * order: the command that gives the range comes first, then the data frames.
 */
#include "families/trustzone/TrustZoneCommandSet.h"

#include <algorithm>
#include <cstring>

#include "api/core/Result.h"
#include "families/trustzone/LifecycleCodes.h"
#include "families/trustzone/TzBytes.h"
#include "link/AbstractDriver.h"
#include "link/SecretExchange.h"

// The second member turns on translation of state and level codes, and the third is the size of an
// area record. 25 bytes are one kind byte and six 32-bit words; the 26 of the last protocol add
// one byte in front.
const TzProtocol TZ_LYXTZ = {KindAFrame(KINDA_LYXTZ), false, 25};
const TzProtocol TZ_LYXTZ_B = {KindAFrame(KINDA_LYXTZ_B), true, 25};
const TzProtocol TZ_ORVPZ = {KindAFrame(KINDA_ORVPZ), false, 26};

namespace {

// A data frame carries the code of the command it belongs to, so the write, read, key and
// authentication codes are used for both kinds of frame.
constexpr u8 CMD_INQUIRY = 0x00;
constexpr u8 CMD_ERASE = 0x12;
constexpr u8 CMD_WRITE = 0x13;
constexpr u8 CMD_READ = 0x15;
constexpr u8 CMD_CRC = 0x18;
constexpr u8 CMD_ENCRYPTED_WRITE = 0x1A;
constexpr u8 CMD_UPDATE_CERTIFICATE = 0x26;
constexpr u8 CMD_WRITE_KEY = 0x28;
constexpr u8 CMD_VERIFY_KEY = 0x29;
constexpr u8 CMD_WRITE_USER_KEY = 0x2A;
constexpr u8 CMD_VERIFY_USER_KEY = 0x2B;
constexpr u8 CMD_GET_DLM = 0x2C;
constexpr u8 CMD_AUTHENTICATE = 0x30;
constexpr u8 CMD_BAUDRATE = 0x34;
constexpr u8 CMD_SIGNATURE = 0x3A;
constexpr u8 CMD_AREA_INFO = 0x3B;
constexpr u8 CMD_SET_ARC = 0x4C;
constexpr u8 CMD_GET_ARC = 0x4D;
constexpr u8 CMD_SET_BOUNDARY = 0x4E;
constexpr u8 CMD_GET_BOUNDARY = 0x4F;
constexpr u8 CMD_INITIALIZE = 0x50;
constexpr u8 CMD_SET_PARAMETER = 0x51;
constexpr u8 CMD_GET_PARAMETER = 0x52;
constexpr u8 CMD_SET_DLM = 0x71;
constexpr u8 CMD_SET_PL = 0x72;
constexpr u8 CMD_GET_PL = 0x73;
constexpr u8 CMD_GET_AL = 0x75;
// Sent in a data frame with no content, not as a command.
constexpr u8 CMD_ABORT = 0xFF;

// Each boundary is a 16-bit value, so a boundary message is 10 bytes long in both directions.
constexpr u32 BOUNDARY_COUNT = 5;

// These four keep a single numbering of states and levels inside the program. Values are
// translated with Out just before sending and with In right after receiving, and pass unchanged
// when the protocol has no codes of its own. Translating twice, or not at all, would send a wrong
// code.
u8 StateOut(const TzProtocol& p, u8 state) { return p.deviceCodesB ? LifecycleCode::StateToDeviceB(state) : state; }
u8 StateIn(const TzProtocol& p, u8 code) { return p.deviceCodesB ? LifecycleCode::StateFromDeviceB(code) : code; }
u8 LevelOut(const TzProtocol& p, u8 level) { return p.deviceCodesB ? LifecycleCode::LevelToDeviceB(level) : level; }
u8 LevelIn(const TzProtocol& p, u8 code) { return p.deviceCodesB ? LifecycleCode::LevelFromDeviceB(code) : code; }

u32 OneByte(const TzProtocol& p, AbstractDriver* link, u8 code, u8* out)
{
    if (out == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
    return TzCommands::CommandWithAnswer(p, link, code, nullptr, 0, out, 1);
}

// Both addresses go out big-endian, start first. A range from 0x1000 to 0x1FFF becomes 00 00 10 00
// 00 00 1F FF.
u32 RangeCommand(const TzProtocol& p, AbstractDriver* link, u8 code, u32 start, u32 end)
{
    u8 data[8];
    tzbytes::PutBig32(data, start);
    tzbytes::PutBig32(data + 4, end);
    return TzCommands::Command(p, link, code, data, 8);
}

// Expects both bytes already in the device's own codes; the callers translate them.
u32 TransitionCommand(const TzProtocol& p, AbstractDriver* link, u8 code, u8 current, u8 target)
{
    const u8 data[2] = {current, target};
    return TzCommands::Command(p, link, code, data, 2);
}

// The state commands send the current state, read first, and the target.
u32 StateCommand(const TzProtocol& p, AbstractDriver* link, u8 code, u8 target)
{
    // Refused before the current state is read, so a bad target causes no traffic at all.
    if (p.deviceCodesB && LifecycleCode::IsRefusedTargetB(target)) return SetResult(qvlerr::INVALID_ARGUMENT);
    u8 current = 0;
    // Asks without the level, so this is the state the device itself reports and not the one that
    // ResolveDPL derives from state and level.
    const u32 result = TzCommands::GetDLMState(p, link, &current, false);
    if (result != 0) return result;
    // GetDLMState has translated the current state to the internal numbering, so it must be turned
    // back along with the target.
    return TransitionCommand(p, link, code, StateOut(p, current), StateOut(p, target));
}

// One block of a read: the answer to a read frame, checked as the read command's.
u32 BlockAnswer(const TzProtocol& p, AbstractDriver* link, const u8* frame, u32 frameLength, u32 room, u32* count,
                u8* buffer)
{
    u8 answer[KindAFrame::BUFFER_SIZE];
    u32 answerLength = 0;
    const u32 result = p.frame.SendRecvFrame(link, CMD_READ, frame, frameLength, answer, &answerLength);
    if (result != 0) return result;
    // The answer holds a whole frame. Its payload starts at byte 4, and the overhead taken off
    // here covers the framing on both sides of it.
    const u32 received = answerLength - KindAFrame::FRAME_OVERHEAD;
    // Checked before the copy, because the device chooses the block length and the buffer has only
    // room bytes left. On this error neither the buffer nor the count is changed.
    if (received > room) return SetResult(qvlerr::RECEIVED_DATA_CORRUPTED);
    if (received != 0) std::memcpy(buffer, answer + 4, received);
    *count = received;
    return 0;
}

}  // namespace

namespace TzCommands {

u32 Command(const TzProtocol& p, AbstractDriver* link, u8 code, const u8* data, u32 length)
{
    // A null pointer is fine for a command without data, but not together with a length.
    if (length != 0 && data == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
    return p.frame.ProcessCommand(link, code, data, length);
}

u32 CommandWithAnswer(const TzProtocol& p, AbstractDriver* link, u8 code, const u8* data, u32 length, u8* out,
                      u32 size)
{
    return p.frame.ProcessCommand(link, code, data, length, out, size);
}

u32 Query(const TzProtocol& p, AbstractDriver* link, u8 code, u8* out, u32 size)
{
    if (out == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
    return CommandWithAnswer(p, link, code, nullptr, 0, out, size);
}

u32 CommandThenData(const TzProtocol& p, AbstractDriver* link, u8 code, const u8* head, u32 headLength,
                    const u8* data, u32 length, DataFrames frames)
{
    if (length != 0 && data == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
    // Wraps the plain pointer as a source, so both overloads share one sending loop. With length 0
    // the loop doesn't run and the copy isn't called, which is why null data is accepted then.
    const DataSource copy = [data](u32 offset, u32 n, u8* out) {
        std::memcpy(out, data + offset, n);
        return u32{0};
    };
    return CommandThenData(p, link, code, head, headLength, copy, length, frames);
}

u32 CommandThenData(const TzProtocol& p, AbstractDriver* link, u8 code, const u8* head, u32 headLength,
                    const DataSource& source, u32 length, DataFrames frames)
{
    // Tested before the command goes out; otherwise the device would have accepted a command whose
    // data can't follow in a single frame.
    if (frames == ONE_FRAME && length > KindAFrame::DATA_LIMIT) return SetResult(qvlerr::INVALID_ARGUMENT);
    u32 result = Command(p, link, code, head, headLength);
    if (result != 0) return result;
    // With nothing to send, the frames argument decides: PIECES ends after the command, the other
    // choices still send one empty data frame.
    if (length == 0 && frames != PIECES) return p.frame.ProcessData(link, code, nullptr, 0);
    u8 piece[KindAFrame::DATA_LIMIT];
    // 64-bit, so that the last frame of a length near 2^32 ends the loop.
    for (u64 done = 0; done < length && result == 0; done += KindAFrame::DATA_LIMIT) {
        // Full frames come first and the rest goes in the last one. A length of DATA_LIMIT + 1
        // gives one full frame and one with a single byte.
        const u32 n = static_cast<u32>(std::min<u64>(length - done, KindAFrame::DATA_LIMIT));
        result = source(static_cast<u32>(done), n, piece);
        // A source that fails stops the transfer before its piece is sent, and its error becomes
        // the result.
        if (result == 0) result = p.frame.ProcessData(link, code, piece, n);
    }
    return result;
}

u32 Inquiry(const TzProtocol& p, AbstractDriver* link) { return Command(p, link, CMD_INQUIRY); }

// Opens a write to the range. The content follows through WriteData, one frame per call.
u32 WriteCommand(const TzProtocol& p, AbstractDriver* link, u32 start, u32 end)
{
    return RangeCommand(p, link, CMD_WRITE, start, end);
}

u32 WriteData(const TzProtocol& p, AbstractDriver* link, u32 length, const u8* data)
{
    if ((length != 0 && data == nullptr) || length > KindAFrame::DATA_LIMIT) return SetResult(qvlerr::INVALID_ARGUMENT);
    return p.frame.ProcessData(link, CMD_WRITE, data, length);
}

// Starts a read. The first block comes back as the answer to this command, and later ones are
// fetched with ReadData. room is the space left in the buffer, and count receives the number of
// bytes stored.
u32 ReadCommand(const TzProtocol& p, AbstractDriver* link, u32 start, u32 end, u32 room, u32* count, u8* buffer)
{
    if (count == nullptr || buffer == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
    u8 data[8];
    tzbytes::PutBig32(data, start);
    tzbytes::PutBig32(data + 4, end);
    u8 frame[KindAFrame::BUFFER_SIZE];
    const u32 frameLength = p.frame.CreateCommandFrame(CMD_READ, frame, data, 8);
    return BlockAnswer(p, link, frame, frameLength, room, count, buffer);
}

u32 ReadData(const TzProtocol& p, AbstractDriver* link, u32 room, u32* count, u8* buffer)
{
    if (count == nullptr || buffer == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
    static constexpr u8 CONTINUE[9] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    u8 frame[KindAFrame::BUFFER_SIZE];
    // The request for the next block is a data frame under the read code with this fixed content.
    // It holds no address, so the device keeps track of the position.
    const u32 frameLength = p.frame.CreateDataFrame(CMD_READ, frame, CONTINUE, sizeof CONTINUE);
    return BlockAnswer(p, link, frame, frameLength, room, count, buffer);
}

u32 Read(const TzProtocol& p, AbstractDriver* link, u32 start, u32 end, u8* buffer)
{
    // The end address is part of the range, so start equal to end reads one byte.
    if (buffer == nullptr || end < start) return SetResult(qvlerr::INVALID_ARGUMENT);
    // Needs 64 bits: 0 to 0xFFFFFFFF is 2^32 bytes, which would become 0 in 32 bits.
    const u64 size = u64{end} - start + 1;
    u64 done = 0;
    u32 count = 0;
    u32 room = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(size);
    u32 result = ReadCommand(p, link, start, end, room, &count, buffer);
    // With 2500 bytes wanted and blocks of 1024, done goes 1024, 2048, 2500 while room goes 2500,
    // 1476, 452. If the first command fails, the loop is skipped and its error returned.
    for (done = count; result == 0 && done < size; done += count) {
        // A device that stops sending would keep the loop going for ever.
        if (count == 0) return SetResult(qvlerr::RECEIVED_DATA_CORRUPTED);
        // At least one byte has arrived by now, so the remainder fits in 32 bits even for the full
        // address range.
        room = static_cast<u32>(size - done);
        result = ReadData(p, link, room, &count, buffer + done);
    }
    return result;
}

u32 CheckCRC(const TzProtocol& p, AbstractDriver* link, u32 start, u32 end, u32* crc)
{
    if (crc == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
    u8 data[8];
    tzbytes::PutBig32(data, start);
    tzbytes::PutBig32(data + 4, end);
    u8 answer[4];
    const u32 result = CommandWithAnswer(p, link, CMD_CRC, data, 8, answer, 4);
    // The caller's value is changed only on success.
    if (result == 0) *crc = tzbytes::Big32(answer);
    return result;
}

u32 EncryptedWriteCommandV2(const TzProtocol& p, AbstractDriver* link, u32 size, const u8* record)
{
    if (size != ENCRYPTED_HEADER_V2 || record == nullptr) {
        return SetResult(qvlerr::INVALID_ARGUMENT, "Unsupported sfp header size");
    }
    // The first 8 bytes of the record stay behind; the command carries the rest of the header.
    return Command(p, link, CMD_ENCRYPTED_WRITE, record + 8, ENCRYPTED_HEADER_V2 - 8);
}

u32 EncryptedWriteData(const TzProtocol& p, AbstractDriver* link, u32 length, const u8* data)
{
    // The limit here is the extended one, not the DATA_LIMIT that WriteData keeps to.
    if (length > KindAFrame::DATA_LIMIT_EXTENDED || (length != 0 && data == nullptr)) {
        return SetResult(qvlerr::INVALID_ARGUMENT, "Invalid data size detected in EncryptedWriteData");
    }
    return p.frame.ProcessData(link, CMD_ENCRYPTED_WRITE, data, length);
}

u32 Verify_UserKey(const TzProtocol& p, AbstractDriver* link, u32 index, u8 keyType)
{
    u8 data[5];
    // Same five bytes as the head in Write_UserKey: the index big-endian, then the key type.
    tzbytes::PutBig32(data, index);
    data[4] = keyType;
    return Command(p, link, CMD_VERIFY_USER_KEY, data, 5);
}

u32 GetDLMState(const TzProtocol& p, AbstractDriver* link, u8* state, bool withLevel)
{
    u8 code = 0;
    if (state == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
    u32 result = OneByte(p, link, CMD_GET_DLM, &code);
    if (result != 0) return result;
    *state = StateIn(p, code);
    if (!withLevel) return 0;
    u8 level = 0;
    // Needs a second exchange. If it fails, the error is returned although *state already holds
    // the state without the level taken into account.
    result = GetProtectionLevel(p, link, &level);
    if (result != 0) return result;
    *state = LifecycleCode::ResolveDPL(*state, level);
    return 0;
}

u32 SetDLMState(const TzProtocol& p, AbstractDriver* link, u8 target)
{
    return StateCommand(p, link, CMD_SET_DLM, target);
}

u32 Initialize(const TzProtocol& p, AbstractDriver* link, u8 target)
{
    return StateCommand(p, link, CMD_INITIALIZE, target);
}

u32 GetProtectionLevel(const TzProtocol& p, AbstractDriver* link, u8* level)
{
    u8 code = 0;
    if (level == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
    const u32 result = OneByte(p, link, CMD_GET_PL, &code);
    if (result == 0) *level = LevelIn(p, code);
    return result;
}

u32 SetProtectionLevel(const TzProtocol& p, AbstractDriver* link, u8 target)
{
    // The command carries the present level as well as the target, so each call costs two
    // exchanges, and a failed query ends it before any change is requested.
    u8 current = 0;
    const u32 result = GetProtectionLevel(p, link, &current);
    if (result != 0) return result;
    return TransitionCommand(p, link, CMD_SET_PL, LevelOut(p, current), LevelOut(p, target));
}

u32 GetAuthenticationLevel(const TzProtocol& p, AbstractDriver* link, u8* level)
{
    u8 code = 0;
    if (level == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
    const u32 result = OneByte(p, link, CMD_GET_AL, &code);
    if (result == 0) *level = LevelIn(p, code);
    return result;
}

u32 Auth_Challenge(const TzProtocol& p, AbstractDriver* link, u8 current, u8 target, u8 mode, u8* challenge,
                   bool isState)
{
    if (challenge == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
    // The refusal list covers states only, so a level with the same number isn't stopped here.
    if (p.deviceCodesB && isState && LifecycleCode::IsRefusedTargetB(target)) {
        return SetResult(qvlerr::INVALID_ARGUMENT);
    }
    // isState picks the numbering for both bytes. Mixing a state with a level in one call would
    // translate one of them wrongly.
    const u8 data[3] = {isState ? StateOut(p, current) : LevelOut(p, current),
                        isState ? StateOut(p, target) : LevelOut(p, target), mode};
    return CommandWithAnswer(p, link, CMD_AUTHENTICATE, data, 3, challenge, CHALLENGE_SIZE);
}

u32 Auth_Response(const TzProtocol& p, AbstractDriver* link, const u8* response, u32 length)
{
    if (length > RESPONSE_BLOCK || (length != 0 && response == nullptr)) return SetResult(qvlerr::INVALID_ARGUMENT);
    u8 block[RESPONSE_BLOCK];
    // A short response is filled up with 0xFF, so the device gets a block of the same size each
    // time. A length of 0 sends a block of nothing but filler.
    std::memset(block, 0xFF, sizeof block);
    if (length != 0) std::memcpy(block, response, length);
    // Lives until the function returns, so it spans the whole exchange that carries the response.
    SecretExchange secret(link);
    return p.frame.ProcessData(link, CMD_AUTHENTICATE, block, sizeof block);
}

u32 SetBaudrate(const TzProtocol& p, AbstractDriver* link, u32 rate)
{
    u8 data[4];
    tzbytes::PutBig32(data, rate);
    return Command(p, link, CMD_BAUDRATE, data, 4);
}

u32 GetSignature(const TzProtocol& p, AbstractDriver* link, TzSignature* signature)
{
    if (signature == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
    u8 answer[TzSignature::WIRE_SIZE];
    const u32 result = CommandWithAnswer(p, link, CMD_SIGNATURE, nullptr, 0, answer, sizeof answer);
    if (result != 0) return result;
    // The fields lie back to back: 4 bytes of rate, one byte each for area count and boot code, 3
    // of version, then two blocks of 16, 41 bytes in total. The structure is filled only after a
    // successful answer.
    signature->maxBaudrate = tzbytes::Big32(answer);
    signature->areaCount = answer[4];
    signature->bootCode = answer[5];
    std::memcpy(signature->version, answer + 6, 3);
    std::memcpy(signature->deviceId, answer + 9, 16);
    std::memcpy(signature->productName, answer + 25, 16);
    return 0;
}

u32 GetAreaInfo(const TzProtocol& p, AbstractDriver* link, u8 index, TzAreaInfo* info)
{
    if (info == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
    // Large enough for the longer of the two record sizes; the number of bytes actually requested
    // comes from the protocol.
    u8 answer[26];
    const u32 result = CommandWithAnswer(p, link, CMD_AREA_INFO, &index, 1, answer, p.areaRecordSize);
    if (result != 0) return result;
    const u8* at = answer;
    *info = TzAreaInfo{};
    // The extra leading byte shifts everything after it. The start address is at byte 2 in a
    // 26-byte record and at byte 1 in a 25-byte one, and the moving pointer lets the lines below
    // serve both.
    if (p.areaRecordSize == 26) info->reserved = *at++;
    info->kind = *at++;
    info->startAddress = tzbytes::Big32(at);
    info->endAddress = tzbytes::Big32(at + 4);
    info->eraseUnit = tzbytes::Big32(at + 8);
    info->writeUnit = tzbytes::Big32(at + 12);
    info->readUnit = tzbytes::Big32(at + 16);
    info->sumUnit = tzbytes::Big32(at + 20);
    return 0;
}

u32 SetBoundary(const TzProtocol& p, AbstractDriver* link, const u16* values)
{
    u8 data[2 * BOUNDARY_COUNT];
    // The caller must supply five values, as the array carries no length.
    for (u32 i = 0; i < BOUNDARY_COUNT; ++i) tzbytes::PutBig16(data + 2 * i, values[i]);
    return Command(p, link, CMD_SET_BOUNDARY, data, sizeof data);
}

u32 GetBoundary(const TzProtocol& p, AbstractDriver* link, u16* values)
{
    u8 answer[2 * BOUNDARY_COUNT];
    const u32 result = CommandWithAnswer(p, link, CMD_GET_BOUNDARY, nullptr, 0, answer, sizeof answer);
    if (result != 0) return result;
    for (u32 i = 0; i < BOUNDARY_COUNT; ++i) values[i] = tzbytes::Big16(answer + 2 * i);
    return 0;
}

u32 GetParameter(const TzProtocol& p, AbstractDriver* link, u8 id, bool* set)
{
    if (set == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
    u8 answer = 0;
    const u32 result = CommandWithAnswer(p, link, CMD_GET_PARAMETER, &id, 1, &answer, 1);
    // Zero means set and any other answer means not set, the reverse of the usual reading of a
    // flag.
    if (result == 0) *set = answer == 0x00;
    return result;
}

u32 AbortSendData(const TzProtocol& p, AbstractDriver* link)
{
    {
        // The abort is sent without caring how it ends, so a failure here mustn't replace the
        // result recorded earlier.
        ResultRecordingOff quiet;
        p.frame.ProcessData(link, CMD_ABORT, nullptr, 0);
    }
    // Reports success whatever the device answered.
    return SetResult(0);
}

u32 UpdateCodeCertificate(const TzProtocol& p, AbstractDriver* link, const u8* head, u32 headLength,
                          const u8* certificate, u16 certificateLength, const u8* data, u16 dataLength)
{
    // Added in 32 bits, so two lengths of 65535 give 131070 and are refused, where a 16-bit sum
    // would wrap.
    const u32 total = u32{certificateLength} + dataLength;
    if (total > KindAFrame::DATA_LIMIT || (certificateLength != 0 && certificate == nullptr) ||
        (dataLength != 0 && data == nullptr)) {
        return SetResult(qvlerr::INVALID_ARGUMENT);
    }
    // Both parts must travel in the same data frame, so they are joined here, the certificate
    // first and the data directly behind it.
    u8 joined[KindAFrame::DATA_LIMIT];
    if (certificateLength != 0) std::memcpy(joined, certificate, certificateLength);
    if (dataLength != 0) std::memcpy(joined + certificateLength, data, dataLength);
    return CommandThenData(p, link, CMD_UPDATE_CERTIFICATE, head, headLength, joined, total, ONE_FRAME);
}

u32 Erase(const TzProtocol& p, AbstractDriver* link, u32 start, u32 end)
{
    return RangeCommand(p, link, CMD_ERASE, start, end);
}

u32 Write_Key(const TzProtocol& p, AbstractDriver* link, u8 keyType, const u8* key, u32 length)
{
    // Declared before the transfer so that it covers the command as well as the frame with the
    // key.
    SecretExchange secret(link);
    return CommandThenData(p, link, CMD_WRITE_KEY, &keyType, 1, key, length, ONE_FRAME);
}

u32 Verify_Key(const TzProtocol& p, AbstractDriver* link, u8 keyType)
{
    return Command(p, link, CMD_VERIFY_KEY, &keyType, 1);
}

u32 Write_UserKey(const TzProtocol& p, AbstractDriver* link, u32 index, u8 keyType, u32 length, const u8* key)
{
    u8 head[5];
    tzbytes::PutBig32(head, index);
    head[4] = keyType;
    SecretExchange secret(link);
    // Unlike Write_Key, the key may be spread over several frames, and an empty key still sends
    // one empty frame.
    return CommandThenData(p, link, CMD_WRITE_USER_KEY, head, 5, key, length, PIECES_OR_EMPTY_FRAME);
}

u32 SetArcConfig(const TzProtocol& p, AbstractDriver* link, u32 value)
{
    u8 data[4];
    // Little-endian, unlike the addresses and the rate: 0x01020304 goes out as 04 03 02 01.
    // GetArcConfig reads it back in the same order.
    tzbytes::PutLittle32(data, value);
    return Command(p, link, CMD_SET_ARC, data, 4);
}

u32 GetArcConfig(const TzProtocol& p, AbstractDriver* link, u32* value)
{
    if (value == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
    u8 answer[4];
    const u32 result = CommandWithAnswer(p, link, CMD_GET_ARC, nullptr, 0, answer, 4);
    if (result == 0) *value = tzbytes::Little32(answer);
    return result;
}

u32 SetParameter(const TzProtocol& p, AbstractDriver* link, u8 id)
{
    // The second byte is fixed at 0x00, the value GetParameter takes as set, so this function can
    // switch a parameter on but not off.
    const u8 data[2] = {id, 0x00};
    return Command(p, link, CMD_SET_PARAMETER, data, 2);
}

}  // namespace TzCommands
