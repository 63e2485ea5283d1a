/*
 * Builds the protocol's frames, exchanges them over the link and turns error answers into result
 * codes, with family differences read from a KindALayer that is held by reference and must outlive
 * the KindAFrame. The ProcessCommand and ProcessData methods build a frame on the stack and pass
 * it to SendRecvFrame. That reads the six-byte head, and ReceiveAnswer then fetches the rest and
 * has CheckRecvPacket verify it. A builder refuses a request by returning length 0, which
 * SendRecvFrame rejects before it touches the link.
 */
#include "families/common/KindAFrame.h"

#include <cstring>

#include "api/core/Result.h"
#include "api/core/TimeSource.h"
#include "api/core/Utility.h"
#include "link/AbstractDriver.h"
#include "link/TemporaryTimeout.h"

// The values after the three enums are, in order, lowByteLength, shortPlainCommands, continuation,
// blankNoticeCommand and extendedCommand.
const KindALayer KINDA_KILNF = {KindALayer::KILNF, KindALayer::STATUS_ONLY_EXACT, KindALayer::SECOND_EXCHANGE,
                                true, false, true, 0x14, 0};
// Drov writes only the low length byte, ZANT Gen2 all 16 bits: the same
// bytes for every command either sends, none longer than 255 data bytes.
const KindALayer KINDA_DROV_GEN2 = {KindALayer::DROV_GEN2, KindALayer::STATUS_WORD_FOR_E5,
                                    KindALayer::SAME_EXCHANGE, false, true, false, 0, 0};
const KindALayer KINDA_LYXTZ = {KindALayer::LYXTZ, KindALayer::STATUS_WORD_AND_ADDRESS, KindALayer::SAME_EXCHANGE,
                                false, true, false, 0, 0x1A};
// With lowByteLength set, the larger limit of command 0x1A reaches only data frames and answers;
// its command frames still stop at 255 data bytes.
const KindALayer KINDA_LYXTZ_B = {KindALayer::LYXTZ_B, KindALayer::STATUS_WORD_AND_ADDRESS,
                                  KindALayer::SAME_EXCHANGE, true, false, false, 0, 0x1A};
const KindALayer KINDA_ORVPZ = {KindALayer::ORVPZ, KindALayer::STATUS_WORD_AND_ADDRESS, KindALayer::SAME_EXCHANGE,
                                true, false, false, 0, 0x1A};
const KindALayer KINDA_HALCYRA = {KindALayer::HALCYRA, KindALayer::STATUS_ONLY, KindALayer::SAME_EXCHANGE, false,
                                  false, false, 0, 0};

namespace {

// Stands for a field the answer did not carry. A device that really sends 0xFFFFFFFF is treated
// the same way.
constexpr u32 NO_VALUE = 0xFFFFFFFF;
// Placeholders of the conversion table for the rules that need more than the status.
constexpr u32 BY_COMMAND = 1;
// The placeholders must differ from every real code in the table; those are 0 or begin with 0xE1.
constexpr u32 BY_STATUS_WORD = 2;
constexpr u32 COLUMNS = 6;

struct StatusRow {
    u8 status;
    // Indexed directly by the layer's StatusColumn, so a new enumerator needs a new entry in each
    // row, at the same position.
    u32 code[COLUMNS];  // KilnF, Drov/Gen2, LYXTZ, LYXTZ_B, ORVPZ, Halcyra
};

// A status without a row becomes DEVICE_UNKNOWN. Status 0xD1, for example, gives 0xE1000005 for
// KilnF but 0xE1000006 for Drov/Gen2. The row for 0x00 makes an error-coded answer with that
// status count as success in every column but KilnF's.
constexpr StatusRow STATUS_TABLE[] = {
    {0x00, {0xE1000001, 0, 0, 0, 0, 0}},
    {0xC0, {0xE1000003, 0xE1000003, 0xE1000003, 0xE1000003, 0xE1000003, 0xE1000003}},
    {0xC1, {0xE1000004, 0xE1000004, 0xE1000004, 0xE1000004, 0xE1000004, 0xE1000004}},
    {0xC2, {0xE1000004, 0xE1000004, 0xE1000004, 0xE1000004, 0xE1000004, 0xE1000004}},
    {0xC3, {0xE100000D, 0xE100000D, 0xE1000001, 0xE1000001, 0xE1000001, 0xE100000D}},
    {0xD0, {0xE1000008, 0xE1000008, BY_COMMAND, BY_COMMAND, BY_COMMAND, 0xE1000008}},
    {0xD1, {0xE1000005, 0xE1000006, 0xE1000001, 0xE1000001, 0xE1000001, 0xE1000001}},
    {0xD2, {0xE1000006, 0xE1000001, 0xE1000008, 0xE1000008, 0xE1000008, 0xE1000001}},
    {0xD3, {0xE1000009, 0xE1000001, 0xE1000008, 0xE1000001, 0xE1000008, 0xE1000001}},
    {0xD4, {0xE1000009, 0xE1000009, 0xE1000001, 0xE1000001, 0xE1000001, 0xE1000009}},
    {0xD5, {0xE1000004, 0xE1000004, 0xE100000E, 0xE100000E, 0xE100000E, 0xE1000001}},
    {0xD6, {0xE1000001, 0xE1000001, 0xE100000D, 0xE100000D, 0xE100000D, 0xE1000001}},
    {0xD7, {0xE1000004, 0xE1000001, 0xE1000001, 0xE1000001, 0xE1000001, 0xE1000001}},
    {0xD8, {0xE1000004, 0xE1000001, 0xE1000001, 0xE1000001, 0xE1000001, 0xE1000001}},
    {0xDA, {0xE100000E, 0xE1000001, 0xE100000E, 0xE100000E, 0xE100000E, 0xE100000E}},
    {0xDB, {0xE1000007, 0xE1000007, BY_COMMAND, BY_COMMAND, BY_COMMAND, 0xE1000007}},
    {0xDC, {0xE100000C, 0xE1000001, 0xE1000016, 0xE1000001, 0xE1000016, 0xE100000C}},
    {0xDD, {0xE1000001, 0xE1000001, 0xE1000007, 0xE1000001, 0xE1000001, 0xE1000001}},
    {0xDE, {0xE1000001, 0xE1000001, 0xE100000C, 0xE1000001, 0xE1000001, 0xE1000001}},
    {0xDF, {0xE1000004, 0xE1000001, 0xE1000001, 0xE1000001, 0xE1000001, 0xE1000001}},
    {0xE0, {0xE100000F, 0xE1000001, 0xE1000001, 0xE1000001, 0xE1000001, 0xE1000001}},
    {0xE1, {0xE1000012, 0xE1000001, 0xE1000001, 0xE1000001, 0xE1000001, 0xE1000012}},
    {0xE2, {0xE1000011, 0xE1000001, 0xE1000001, 0xE1000001, 0xE1000001, 0xE1000011}},
    {0xE3, {0xE1000010, 0xE1000001, 0xE1000001, 0xE1000001, 0xE1000001, 0xE1000001}},
    {0xE4, {0xE1000001, 0xE1000001, 0xE100000E, 0xE100000E, 0xE100000E, 0xE1000001}},
    {0xE5, {0xE1000001, BY_STATUS_WORD, BY_STATUS_WORD, BY_STATUS_WORD, 0xE1000001, 0xE1000001}},
    {0xE6, {0xE1000002, 0xE1000001, 0xE1000001, 0xE1000001, 0xE1000001, 0xE1000001}},
    {0xE7, {0xE100000A, 0xE1000001, 0xE1000017, 0xE1000017, 0xE1000001, 0xE100000A}},
    {0xE8, {0xE1000002, 0xE1000001, 0xE1000010, 0xE1000010, 0xE1000010, 0xE1000001}},
    {0xE9, {0xE1000002, 0xE1000001, 0xE1000018, 0xE1000001, 0xE1000001, 0xE1000001}},
    {0xEB, {0xE100000E, 0xE1000001, 0xE1000001, 0xE1000001, 0xE1000001, 0xE1000001}},
    {0xED, {0xE1000001, 0xE1000014, 0xE1000011, 0xE1000001, 0xE1000011, 0xE1000001}},
    {0xEE, {0xE1000001, 0xE1000001, 0xE1000011, 0xE1000001, 0xE1000011, 0xE1000001}},
};

// Resolves status 0xD0 for the LYXTZ, LYXTZ_B and ORVPZ columns. The position of the ORVPZ test
// matters: commands 0x28, 0x29 and 0x12 give DEVICE_PARAMETER there, but a protection or address
// error in the other two columns.
u32 AddressStatusByCommand(KindALayer::StatusColumn column, u8 command)
{
    if (command == 0x34) return qvlerr::DEVICE_BAUDRATE;
    if (command == 0x13 || command == 0x15 || command == 0x18) return qvlerr::DEVICE_ADDRESS;
    if (column == KindALayer::ORVPZ) return qvlerr::DEVICE_PARAMETER;
    if (command == 0x28 || command == 0x29) return qvlerr::DEVICE_PROTECTION;
    if (command == 0x12) return qvlerr::DEVICE_ADDRESS;
    return qvlerr::DEVICE_PARAMETER;
}

// Resolves status 0xDB for the same three columns. Because ORVPZ is tested before 0x2E and 0x2F,
// these two give DEVICE_SECURITY there and a write or verify error elsewhere.
u32 AuthenticationStatusByCommand(KindALayer::StatusColumn column, u8 command)
{
    if (command == 0x30) return qvlerr::DEVICE_AUTHENTICATION;
    if (command == 0x28 || command == 0x2A) return qvlerr::DEVICE_WRITE;
    if (command == 0x29 || command == 0x2B) return qvlerr::DEVICE_VERIFY;
    if (column == KindALayer::ORVPZ) return qvlerr::DEVICE_SECURITY;
    if (command == 0x2E) return qvlerr::DEVICE_WRITE;
    if (command == 0x2F) return qvlerr::DEVICE_VERIFY;
    return qvlerr::DEVICE_UNKNOWN;
}

// The first matching bit decides, so the order is a priority: a word of 0x00003000 has both the
// erase and the write bit set and is reported as DEVICE_ERASE.
u32 FlashStatusByWord(KindALayer::StatusColumn column, u32 word)
{
    // The Drov/Gen2 column has no special case for an absent word: its all-ones value meets the
    // first bit test and gives DEVICE_ERASE.
    if (column != KindALayer::DROV_GEN2 && word == NO_VALUE) return qvlerr::DEVICE_FLASH_FATAL;
    if ((word & 0x00002000) != 0) return qvlerr::DEVICE_ERASE;
    if ((word & 0x00001000) != 0) return qvlerr::DEVICE_WRITE;
    if ((word & 0x00004000) != 0) return qvlerr::DEVICE_SEQUENCER;
    return qvlerr::DEVICE_FLASH_FATAL;
}

u32 BigEndian32(const u8* bytes)
{
    return (u32{bytes[0]} << 24) | (u32{bytes[1]} << 16) | (u32{bytes[2]} << 8) | bytes[3];
}

// The head of the next answer, waited for no longer than the link's
// time-out leaves since the frame went out.
u32 NextHead(AbstractDriver* link, u64 sentAtMs, u8* answer)
{
    const u64 waited = SteadyClockMs() - sentAtMs;
    const u32 timeout = link->GetTimeout();
    // Tested before the subtraction below, which would wrap to a huge time-out once the wait has
    // passed the limit.
    if (waited >= timeout) return SetResult(qvlerr::TIMEOUT);
    TemporaryTimeout rest(link, static_cast<u32>(timeout - waited));
    // Wipes the head of the dropped answer, so its bytes cannot be mistaken for newly received
    // ones.
    std::memset(answer, 0xFF, KindAFrame::HEAD_LENGTH);
    return link->SendRecv(nullptr, 0, answer, KindAFrame::HEAD_LENGTH);
}

}  // namespace

// Adding the result to the covered bytes gives 0 modulo 256, which is how CheckRecvPacket tests an
// answer. The bytes 00 01 00 sum to 01, so the checksum is FF.
u8 KindAChecksum(const u8* bytes, u32 length)
{
    u8 sum = 0;
    for (u32 i = 0; i < length; ++i) sum = static_cast<u8>(sum + bytes[i]);
    return static_cast<u8>(0 - sum);
}

// An extendedCommand of 0 means none, hence the separate test: without it, command 0x00 would get
// the larger limit on layers that have no such command.
u32 KindAFrame::DataLimit(u8 command) const
{
    return layer_.extendedCommand != 0 && command == layer_.extendedCommand ? DATA_LIMIT_EXTENDED : DATA_LIMIT;
}

// Limits the length field, which also counts the command code, so each value is one above the
// matching data limit.
u32 KindAFrame::AnswerLimit(u8 command) const
{
    return layer_.extendedCommand != 0 && command == layer_.extendedCommand ? ANSWER_LIMIT_EXTENDED : ANSWER_LIMIT;
}

// Writes length + 6 bytes to `frame`. The length limits are left to the two callers, which know
// the frame form.
u32 KindAFrame::BuildFrame(u8 start, u8 command, u8* frame, const u8* data, u32 length, u8 end) const
{
    if (frame == nullptr || (length != 0 && data == nullptr)) return 0;
    const u32 l = length + 1;
    frame[0] = start;
    frame[1] = static_cast<u8>(l >> 8);
    frame[2] = static_cast<u8>(l);
    frame[3] = command;
    if (length != 0) std::memcpy(frame + 4, data, length);
    // The sum leaves out the start byte and covers two length bytes, the command and the data.
    // Command 0x13 with the data byte 0x05 becomes 01 00 02 13 05 E6 03.
    frame[4 + length] = KindAChecksum(frame + 1, length + 3);
    frame[5 + length] = end;
    return length + FRAME_OVERHEAD;
}

u32 KindAFrame::CreateCommandFrame(u8 command, u8* frame, const u8* data, u32 length) const
{
    // The one-byte form is tested first because it overrides the per-command limit, even for the
    // extended command.
    const u32 limit = layer_.lowByteLength ? COMMAND_DATA_LIMIT_LOW_BYTE : DataLimit(command);
    if (length > limit) return 0;
    return BuildFrame(START_COMMAND, command, frame, data, length, END_LAST);
}

u32 KindAFrame::CreateDataFrame(u8 command, u8* frame, const u8* data, u32 length, bool last) const
{
    if (length > DataLimit(command)) return 0;
    // `last` has an effect only on layers with continuation; the others close each data frame with
    // END_LAST.
    const u8 end = layer_.continuation && !last ? END_MORE : END_LAST;
    return BuildFrame(START_DATA, command, frame, data, length, end);
}

u32 KindAFrame::ConvertStatus(u8 command, u8 status, u32 statusWord) const
{
    for (const StatusRow& row : STATUS_TABLE) {
        if (row.status != status) continue;
        const u32 code = row.code[layer_.column];
        if (code == BY_COMMAND) {
            // BY_COMMAND stands only in the rows of 0xD0 and 0xDB, so whatever is not 0xD0 here is
            // 0xDB. Another row using it would need its own branch.
            return status == 0xD0 ? AddressStatusByCommand(layer_.column, command)
                                  : AuthenticationStatusByCommand(layer_.column, command);
        }
        if (code == BY_STATUS_WORD) return FlashStatusByWord(layer_.column, statusWord);
        return code;
    }
    return qvlerr::DEVICE_UNKNOWN;
}

std::string KindAFrame::ErrorDetail(u8 command, u8 status, u32 statusWord, u32 address) const
{
    std::string detail = string_Format("Command: %02X, Response: %02X", command, status);
    switch (layer_.errorForm) {
    case KindALayer::STATUS_WORD_FOR_E5:
        // Prints both fields even when the answer was too short to hold them; they then read
        // FFFFFFFF. The other form leaves absent fields out.
        if (status == 0xE5) detail += string_Format(", Status: %08X, Address: 0x%08X", statusWord, address);
        break;
    case KindALayer::STATUS_WORD_AND_ADDRESS:
        if (statusWord != NO_VALUE) detail += string_Format(", Status: %08X", statusWord);
        if (address != NO_VALUE) detail += string_Format(", Address: 0x%08X", address);
        break;
    default: break;
    }
    return detail;
}

// Proves the frame's form first and looks at its meaning only afterwards, so a status is not taken
// from a damaged answer. A device error comes back as its converted code, a malformed frame as
// RECEIVED_DATA_CORRUPTED.
u32 KindAFrame::CheckRecvPacket(u8 command, const u8* answer, u32 length) const
{
    SetResult(0);
    if (answer == nullptr || length < HEAD_LENGTH || answer[0] != START_DATA) {
        return SetResult(qvlerr::RECEIVED_DATA_CORRUPTED);
    }
    const u32 l = (u32{answer[1]} << 8) | answer[2];
    // The 5 bytes outside the counted part are the start, two length bytes, the sum and the end.
    // The shortest answer has l = 1 and is 6 bytes long, which is exactly the head.
    if (l == 0 || l + 5 != length) return SetResult(qvlerr::RECEIVED_DATA_CORRUPTED);
    u8 sum = 0;
    // Runs up to index l + 3, the checksum itself, so that an intact frame adds up to 0.
    for (u32 i = 1; i <= l + 3; ++i) sum = static_cast<u8>(sum + answer[i]);
    if (sum != 0) return SetResult(qvlerr::RECEIVED_DATA_CORRUPTED);
    const u8 end = answer[l + 4];
    if (end != END_LAST && !(layer_.continuation && end == END_MORE)) {
        return SetResult(qvlerr::RECEIVED_DATA_CORRUPTED);
    }
    // A plain answer of another command also passes here, as does another command's error answer;
    // SendRecvFrame sorts those out with AnswersExchange.
    if (answer[3] != static_cast<u8>(command | 0x80)) return 0;

    // Must come before the exact-length test below, which would refuse this 10-byte notice. The
    // notice counts as success and its 4 data bytes stay in the caller's buffer.
    if (layer_.blankNoticeCommand != 0 && command == layer_.blankNoticeCommand && length == 10) return 0;
    const u32 count = l - 1;  // bytes after the command code
    if (count < 1) return SetResult(qvlerr::RECEIVED_DATA_CORRUPTED);
    // Seven bytes are the 6 bytes of overhead and one status code.
    if (layer_.errorForm == KindALayer::STATUS_ONLY_EXACT && length != 7) {
        return SetResult(qvlerr::RECEIVED_DATA_CORRUPTED);
    }
    const u8 status = answer[4];
    u32 statusWord = NO_VALUE;
    u32 address = NO_VALUE;
    const bool extended = layer_.errorForm == KindALayer::STATUS_WORD_AND_ADDRESS ||
                          (layer_.errorForm == KindALayer::STATUS_WORD_FOR_E5 && status == 0xE5);
    if (extended) {
        // Fields the device did not send stand as "none given".
        if (count >= 5) statusWord = BigEndian32(answer + 5);
        // Counts include the status byte: 5 bytes hold the status and the word, 9 also hold the
        // address. An answer with 5 to 8 therefore yields a status word but no address.
        if (count >= 9) address = BigEndian32(answer + 9);
    }
    const u32 code = ConvertStatus(command, status, statusWord);
    SetResult(code, ErrorDetail(command, status, statusWord, address));
    return code;
}

// An exchange that broke off or whose answer was refused leaves the device
// perhaps still sending, which the link reads off before the next request.
u32 KindAFrame::ReceiveAnswer(AbstractDriver* link, u8 command, u8* answer, u32 received, u32* answerLength) const
{
    // With less than a head received, the length bytes may not be there, so l stays 0 and the test
    // below refuses the answer.
    const u32 l = received >= HEAD_LENGTH ? (u32{answer[1]} << 8) | answer[2] : 0;
    // The largest total accepted is 1041 + 5 = 1046 bytes for an extended command, exactly
    // BUFFER_SIZE, so callers must supply a buffer of that size.
    const u32 total = l + 5;
    // An answer must hold at least its command code, and fit the buffer.
    if (received < HEAD_LENGTH || answer[0] != START_DATA || l == 0 || l > AnswerLimit(command) || total < received) {
        return link->ExchangeFailed(SetResult(qvlerr::RECEIVED_DATA_CORRUPTED));
    }
    if (total > received) {
        const u32 result = link->SendRecv(nullptr, 0, answer + received, total - received);
        if (result != 0) return link->ExchangeFailed(result);
    }
    *answerLength = total;
    const u32 result = CheckRecvPacket(command, answer, total);
    // A device error arrived as a whole, well-formed answer, so nothing more of it is expected and
    // the link is not told of a failed exchange.
    return result == qvlerr::RECEIVED_DATA_CORRUPTED ? link->ExchangeFailed(result) : result;
}

bool KindAFrame::AnswersExchange(const u8* answer, u8 command, u8 frameCode, std::optional<u8> alsoAnswers)
{
    const u8 code = answer[3];
    // Command 0x13 thus accepts 0x13 and 0x93. The extra code in alsoAnswers is compared as it
    // stands, without an error form.
    const auto names = [code](u8 c) { return code == c || code == static_cast<u8>(c | 0x80); };
    return names(command) || names(frameCode) || (alsoAnswers && code == *alsoAnswers);
}

u32 KindAFrame::SendRecvFrame(AbstractDriver* link, u8 command, const u8* frame, u32 frameLength, u8* answer,
                              u32* answerLength, std::optional<u8> alsoAnswers) const
{
    // Catches the length 0 of a refused builder and makes sure that frame[0] and frame[3] can be
    // read.
    if (frame == nullptr || frameLength < FRAME_OVERHEAD) return SetResult(qvlerr::INVALID_ARGUMENT);
    // A command frame opens a request: what waits at the port belongs to
    // another one. Data frames go on with the request already open.
    if (frame[0] == START_COMMAND) link->BeginRequest();
    // Taken once, before sending, so that however many foreign answers are dropped they share one
    // time-out instead of restarting it.
    const u64 sentAtMs = SteadyClockMs();
    std::memset(answer, 0xFF, HEAD_LENGTH);
    u32 result = link->SendRecv(frame, frameLength, answer, HEAD_LENGTH);
    for (;;) {
        if (result != 0) return link->ExchangeFailed(result);
        result = ReceiveAnswer(link, command, answer, HEAD_LENGTH, answerLength);
        // Only a whole, normal answer can name another command.
        if (result != 0 || AnswersExchange(answer, command, frame[3], alsoAnswers)) return result;
        // The foreign answer has been read to its end by now, so the next byte on the link begins
        // a new head.
        result = NextHead(link, sentAtMs, answer);
    }
}

u32 KindAFrame::ProcessCommand(AbstractDriver* link, u8 command, const u8* data, u32 length) const
{
    // Applies to this overload alone; the ones that return data go by the limits of
    // CreateCommandFrame.
    if (layer_.shortPlainCommands && length > COMMAND_DATA_LIMIT_LOW_BYTE) {
        return SetResult(qvlerr::INVALID_ARGUMENT);
    }
    u8 frame[BUFFER_SIZE];
    u8 answer[BUFFER_SIZE];
    u32 answerLength = 0;
    const u32 frameLength = CreateCommandFrame(command, frame, data, length);
    return SendRecvFrame(link, command, frame, frameLength, answer, &answerLength);
}

u32 KindAFrame::ProcessData(AbstractDriver* link, u8 command, const u8* data, u32 length, bool last) const
{
    u8 frame[BUFFER_SIZE];
    u8 answer[BUFFER_SIZE];
    u32 answerLength = 0;
    const u32 frameLength = CreateDataFrame(command, frame, data, length, last);
    return SendRecvFrame(link, command, frame, frameLength, answer, &answerLength);
}

// On a SECOND_EXCHANGE layer the first answer only has to succeed: its data is overwritten by the
// answer to the empty data frame. `out` and `count` are written only on success.
u32 KindAFrame::ProcessCommand(AbstractDriver* link, u8 command, const u8* data, u32 length, u8* out, u32 capacity,
                               u32* count) const
{
    u8 frame[BUFFER_SIZE];
    u8 answer[BUFFER_SIZE];
    u32 answerLength = 0;
    u32 frameLength = CreateCommandFrame(command, frame, data, length);
    u32 result = SendRecvFrame(link, command, frame, frameLength, answer, &answerLength);
    if (result != 0) return result;
    if (layer_.answerFetch == KindALayer::SECOND_EXCHANGE) {
        frameLength = CreateDataFrame(command, frame, nullptr, 0, true);
        result = SendRecvFrame(link, command, frame, frameLength, answer, &answerLength);
        if (result != 0) return result;
    }
    // Cannot wrap, because an accepted answer is at least 6 bytes long.
    const u32 received = answerLength - FRAME_OVERHEAD;
    if (received > capacity) return SetResult(qvlerr::RECEIVED_DATA_CORRUPTED);
    if (received != 0) std::memcpy(out, answer + 4, received);
    *count = received;
    return 0;
}

// Receives into a local buffer first, so `out` stays untouched when the device sends a different
// number of bytes than `size`. The buffer holds the 1040 data bytes of the largest answer.
u32 KindAFrame::ProcessCommand(AbstractDriver* link, u8 command, const u8* data, u32 length, u8* out,
                               u32 size) const
{
    u8 answer[BUFFER_SIZE];
    u32 count = 0;
    const u32 result = ProcessCommand(link, command, data, length, answer, DATA_LIMIT_EXTENDED, &count);
    if (result != 0) return result;
    if (count != size) return SetResult(qvlerr::RECEIVED_DATA_CORRUPTED);
    if (size != 0) std::memcpy(out, answer, size);
    return 0;
}
