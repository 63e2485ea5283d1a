/*
 * Talks to a boot program whose requests are a single byte or a summed frame, and whose answers
 * are a status byte or a sized, summed block. The public methods choose the command and the
 * answers they accept, while StatusExchange, Inquiry and SizedAnswer run the exchange and the
 * record walkers split a verified block. BeginRequest opens a request once; the further reads of
 * its answer go through Exchange, which does not open another. Link failures, unexpected bytes and
 * wrong sums are reported to the link through ExchangeFailed, whereas an error answer that was
 * read completely is only converted to a result code.
 */
#include "families/generic/BootGeneric.h"
#include "link/TemporaryTimeout.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "api/core/Result.h"
#include "api/core/Utility.h"
#include "link/AbstractDriver.h"
#include "link/SecretExchange.h"

namespace {

// First byte of the answer to a command the device does not know. One more byte follows it and has
// to be read as well.
constexpr u8 UNKNOWN_COMMAND = 0x80;
constexpr u32 ID_CODE_LENGTH = 16;
constexpr u32 BOOT_CODE_TIMEOUT_MS = 500;
constexpr u32 BOOT_CODE_TRIES = 3;
constexpr u32 SYNC_SHORT_TIMEOUT_MS = 100;
// 30 tries of 100 ms and 10 tries of 300 ms both come to about 3 seconds when nothing answers.
constexpr u32 SYNC_SHORT_TRIES = 30;
constexpr u8 SYNC_SHORT_ANSWER = 0xCC;
constexpr u32 SYNC_LONG_TIMEOUT_MS = 300;
constexpr u32 SYNC_LONG_TRIES = 10;
constexpr u32 SYNC_LONG_ZEROS = 10;
constexpr u32 BAUDRATE_SWITCH_WAIT_MS = 25;
constexpr u8 NO_ACCESS_WINDOW = 0xFF;

u32 ConvertErrorCode(u8 error, u8 command)
{
    u32 code;
    switch (error) {
    case 0x11: case 0x21: case 0x22: case 0x26: case 0x29: case 0x2B: case 0x2C:
        code = qvlerr::DEVICE_TRANSMISSION;
        break;
    case 0x24: code = qvlerr::DEVICE_BAUDRATE; break;
    case 0x25: code = qvlerr::DEVICE_INPUT_FREQUENCY; break;
    case 0x27: code = qvlerr::DEVICE_FREQUENCY; break;
    case 0x2A: code = qvlerr::DEVICE_ADDRESS; break;
    case 0x51: case 0x63: code = qvlerr::DEVICE_ERASE; break;
    case 0x52: code = qvlerr::DEVICE_BLANK; break;
    case 0x53: code = qvlerr::DEVICE_WRITE; break;
    case 0x61: code = qvlerr::DEVICE_AUTHENTICATION; break;
    case 0x80: code = qvlerr::DEVICE_UNKNOWN_COMMAND; break;
    // The only byte whose meaning depends on the command: after the boot-code inquiry 0x55 it is a
    // transmission error, otherwise a baud rate error.
    case 0xFF: code = command == 0x55 ? qvlerr::DEVICE_TRANSMISSION : qvlerr::DEVICE_BAUDRATE; break;
    default: code = qvlerr::DEVICE_UNKNOWN; break;
    }
    return SetResult(code, string_Format("Command: %02X, Response: %02X", command, error));
}

u32 SetResultNotSupportedCommand(u8 command, u8 following)
{
    return SetResult(qvlerr::DEVICE_UNKNOWN_COMMAND,
                     string_Format("Command: %02X, Response: %02X", command, following));
}

// Wraps modulo 256. Summed over a block together with its checksum byte, the result is 0 when the
// block is intact.
u8 Sum(const u8* bytes, u32 length)
{
    u8 sum = 0;
    for (u32 i = 0; i < length; ++i) sum = static_cast<u8>(sum + bytes[i]);
    return sum;
}

// Sends and receives; the answer bytes read as 0xFF where nothing arrived.
// A failure leaves the device's side unknown: it may still be answering.
u32 Exchange(AbstractDriver* link, const u8* send, u32 sendLength, u8* recv, u32 recvLength)
{
    // A receive length of 0 is used for sending alone, where `recv` may be null.
    if (recvLength != 0) std::memset(recv, 0xFF, recvLength);
    const u32 result = link->SendRecv(send, sendLength, recv, recvLength);
    return result != 0 ? link->ExchangeFailed(result) : 0;
}

// The first exchange of a request. No answer to this request has been sent
// yet, so whatever waits at the port belongs to another one: an answer
// carries no address, and a stale one of the right size passes every check.
u32 Request(AbstractDriver* link, const u8* send, u32 sendLength, u8* recv, u32 recvLength)
{
    link->BeginRequest();
    return Exchange(link, send, sendLength, recv, recvLength);
}

// An answer refused for its form, size or sum: the rest of it, or the
// answer it stood for, may still be on its way.
u32 Unrecognized(AbstractDriver* link, u8 byte)
{
    return link->ExchangeFailed(SetResultU8(qvlerr::UNRECOGNIZED_RESPONSE, byte));
}

u32 Corrupted(AbstractDriver* link)
{
    return link->ExchangeFailed(SetResult(qvlerr::RECEIVED_DATA_CORRUPTED));
}

u32 ReceiveByte(AbstractDriver* link, u8* byte)
{
    return Exchange(link, nullptr, 0, byte, 1);
}

// Command, length, data, sum; the data must fit the one-byte length.
u32 BuildFramed(u8 command, const u8* data, u8 length, u8* frame)
{
    frame[0] = command;
    frame[1] = length;
    if (length != 0) std::memcpy(frame + 2, data, length);
    // The sum covers the frame from its first byte, the command included. Command 0x11 with the
    // data byte 0x02 becomes 11 01 02 EC.
    frame[2 + length] = static_cast<u8>(0 - Sum(frame, 2u + length));
    return 3u + length;
}

// The error byte after a command's error answer: listed bytes are converted.
u32 ReadErrorByte(AbstractDriver* link, u8 command, std::initializer_list<u8> errors)
{
    u8 error;
    const u32 result = ReceiveByte(link, &error);
    if (result != 0) return result;
    // An error byte the command does not list is no valid answer to it, so it counts as an
    // unrecognized response rather than a device error.
    if (std::find(errors.begin(), errors.end(), error) == errors.end()) {
        return Unrecognized(link, error);
    }
    return ConvertErrorCode(error, command);
}

// Reads the byte after UNKNOWN_COMMAND, which would otherwise still be waiting when the next
// request starts, and puts it in the error detail.
u32 ReadUnknownCommand(AbstractDriver* link, u8 command)
{
    u8 following;
    const u32 result = ReceiveByte(link, &following);
    if (result != 0) return result;
    return SetResultNotSupportedCommand(command, following);
}

// A command answered by one status byte: the acknowledge or a listed status
// succeeds; `received` gets the byte that came.
u32 StatusExchange(AbstractDriver* link, const u8* frame, u32 frameLength, std::initializer_list<u8> good,
                   std::initializer_list<u8> errors, u8* received = nullptr)
{
    const u8 command = frame[0];
    u8 answer;
    const u32 result = Request(link, frame, frameLength, &answer, 1);
    if (result != 0) return result;
    // Stored before the byte is judged, so the caller gets it even when the call ends in an error.
    if (received != nullptr) *received = answer;
    if (answer == BootGeneric::ACK || std::find(good.begin(), good.end(), answer) != good.end()) return SetResult(0);
    // Error answers carry the command with bit 7 set, such as 0xD0 for 0x50. When `errors` is
    // empty the command has no error answer, and that byte ends as unrecognized below.
    if (errors.size() != 0 && answer == static_cast<u8>(command | 0x80)) return ReadErrorByte(link, command, errors);
    if (answer == UNKNOWN_COMMAND) return ReadUnknownCommand(link, command);
    return Unrecognized(link, answer);
}

u32 SingleByteStatus(AbstractDriver* link, u8 command, std::initializer_list<u8> errors)
{
    return StatusExchange(link, &command, 1, {}, errors);
}

u32 FramedStatus(AbstractDriver* link, u8 command, const u8* data, u8 length, std::initializer_list<u8> good,
                 std::initializer_list<u8> errors, u8* received = nullptr)
{
    // Sized for the largest one-byte length plus command, length and sum, so no length passed here
    // can overrun it.
    u8 frame[3 + 255];
    const u32 frameLength = BuildFramed(command, data, length, frame);
    return StatusExchange(link, frame, frameLength, good, errors, received);
}

// An inquiry whose answer is: answer code, size s, s data bytes, sum. A
// `fixedSize` of 0 accepts any size but 0. Only an inquiry with
// `errorAnswer` has an error answer (error byte 0x11).
u32 Inquiry(AbstractDriver* link, const u8* frame, u32 frameLength, u8 answerCode, u32 fixedSize, bool errorAnswer,
            std::vector<u8>& data)
{
    const u8 command = frame[0];
    u8 head[2];
    // Both head bytes are read together, which works because the unknown-command and error answers
    // are two bytes long as well. Their second byte is then already in head[1].
    u32 result = Request(link, frame, frameLength, head, 2);
    if (result != 0) return result;
    if (head[0] == UNKNOWN_COMMAND) return SetResultNotSupportedCommand(command, head[1]);
    if (errorAnswer && head[0] == static_cast<u8>(command | 0x80)) {
        if (head[1] == 0x11) return ConvertErrorCode(head[1], command);
        return Unrecognized(link, head[1]);
    }
    if (head[0] != answerCode) return Unrecognized(link, head[0]);
    const u32 size = head[1];
    // Size 0 is refused in either case, so the data handed back holds at least one byte. The
    // record walkers rely on this when they read the count from data[0].
    if (fixedSize == 0 ? size == 0 : size != fixedSize) return Unrecognized(link, answerCode);

    // Holds the 255 data bytes a one-byte size can announce, and the sum.
    u8 rest[256];
    result = Exchange(link, nullptr, 0, rest, size + 1);
    if (result != 0) return result;
    // Head and rest are covered by one sum: 3A 01 1D A8 adds up to 0x100 and passes.
    if (static_cast<u8>(Sum(head, 2) + Sum(rest, size + 1)) != 0) return Corrupted(link);
    data.assign(rest, rest + size);
    return SetResult(0);
}

u32 SingleByteInquiry(AbstractDriver* link, u8 command, u32 fixedSize, std::vector<u8>& data)
{
    // The answer code lies 0x10 above the command, so 0x20 is answered by 0x30. The single-byte
    // inquiries have no error answer of their own.
    return Inquiry(link, &command, 1, static_cast<u8>(command + 0x10), fixedSize, false, data);
}

// Inquiries of 0x73, 0x7B and 0x7D: framed with the single data byte 0xFF.
u32 FramedInquiry(AbstractDriver* link, u8 command, u32 fixedSize, std::vector<u8>& data)
{
    const u8 request = 0xFF;
    u8 frame[4];
    const u32 frameLength = BuildFramed(command, &request, 1, frame);
    // Unlike the single-byte inquiries, these are answered with the command's own code and may be
    // refused with error byte 0x11.
    return Inquiry(link, frame, frameLength, command, fixedSize, true, data);
}

// The answers of 0x4F and of the checksum commands: code, size, data, sum.
u32 SizedAnswer(AbstractDriver* link, u8 command, u8 answerCode, u32 size, u8* data)
{
    u8 code;
    // The code is read alone because an unknown-command answer has only one further byte; asking
    // for the full block at once would wait for bytes that do not come.
    u32 result = Request(link, &command, 1, &code, 1);
    if (result != 0) return result;
    if (code == UNKNOWN_COMMAND) return ReadUnknownCommand(link, command);
    if (code != answerCode) return Unrecognized(link, code);
    // Room for the size byte, at most 4 data bytes and the sum. A caller with a larger `size`
    // needs a larger array.
    u8 rest[6];
    result = Exchange(link, nullptr, 0, rest, size + 2);
    if (result != 0) return result;
    if (rest[0] != size) return Unrecognized(link, rest[0]);
    if (static_cast<u8>(code + Sum(rest, size + 2)) != 0) return Corrupted(link);
    std::memcpy(data, rest + 1, size);
    return SetResult(0);
}

u32 BigEndian32(const u8* bytes)
{
    return (u32{bytes[0]} << 24) | (u32{bytes[1]} << 16) | (u32{bytes[2]} << 8) | bytes[3];
}

void PutBigEndian32(u8* out, u32 value)
{
    out[0] = static_cast<u8>(value >> 24);
    out[1] = static_cast<u8>(value >> 16);
    out[2] = static_cast<u8>(value >> 8);
    out[3] = static_cast<u8>(value);
}

// Answers of a count and then that many records of `size` bytes each.
// Records the data does not hold are a data error.
template <class Visitor>
u32 CountedRecords(const std::vector<u8>& data, u32 size, Visitor&& visit)
{
    const u32 count = data[0];
    // Checked for all records before the first visit, so a bad answer delivers none. Three records
    // of 8 bytes need 25 bytes with the count; surplus bytes are accepted.
    if (1 + u64{count} * size > data.size()) return SetResult(qvlerr::RECEIVED_DATA_CORRUPTED);
    for (u32 i = 0; i < count; ++i) visit(data.data() + 1 + i * size);
    return 0;
}

// Area lists: count, then entries of start and end.
u32 AreaList(AbstractDriver* link, u8 command, std::vector<BootGeneric::AreaInfo>& list, bool userBoot)
{
    // Cleared before the exchange, so that after any failure the caller holds an empty list and
    // not the areas of an earlier call.
    list.clear();
    std::vector<u8> data;
    u32 result = SingleByteInquiry(link, command, 0, data);
    if (result != 0) return result;
    result = CountedRecords(data, 8, [&](const u8* entry) {
        list.push_back({BigEndian32(entry), BigEndian32(entry + 4)});
    });
    if (result != 0) return result;
    // A user boot list of one all-zero entry says that there is no such area.
    if (userBoot && list.size() == 1 && list[0].start == 0 && list[0].end == 0) list.clear();
    return 0;
}

// Answers of a count and then that many records, each led by its length.
// The record visitor refuses a record it cannot take; a refused record, or
// one that runs past the answer, is a data error.
template <class Visitor>
u32 LengthPrefixedRecords(const std::vector<u8>& data, Visitor&& visit)
{
    const u32 count = data[0];
    u32 position = 1;
    for (u32 i = 0; i < count; ++i) {
        // Protects the read of the length byte itself; the next test then protects the record
        // behind it.
        if (position >= data.size()) return SetResult(qvlerr::RECEIVED_DATA_CORRUPTED);
        const u32 length = data[position];
        if (position + 1 + length > data.size()) return SetResult(qvlerr::RECEIVED_DATA_CORRUPTED);
        // Records before the refused one have already been visited, so on this error the caller's
        // list can hold the leading part of the answer.
        if (!visit(data.data() + position + 1, length)) return SetResult(qvlerr::RECEIVED_DATA_CORRUPTED);
        position += length + 1;
    }
    return 0;
}

}  // namespace

namespace {

// One boot-code inquiry, also as one try of several that make one request:
// an answer to any try is the boot code.
u32 BootCodeExchange(AbstractDriver* link, u8* code)
{
    // Does not open a request itself. The callers do so once, which lets a late answer to an
    // earlier try serve a later one.
    const u8 command = 0x55;
    u8 answer;
    const u32 result = Exchange(link, &command, 1, &answer, 1);
    if (result != 0) return result;
    if (answer == 0xFF) return ConvertErrorCode(answer, command);
    *code = answer;
    return SetResult(0);
}

}  // namespace

u32 BootGeneric::GetBootCode(AbstractDriver* link, u8* code)
{
    link->BeginRequest();
    return BootCodeExchange(link, code);
}

u32 BootGeneric::GetBootCodeWithRetry(AbstractDriver* link, u8* code)
{
    TemporaryTimeout guard(link, BOOT_CODE_TIMEOUT_MS);
    link->BeginRequest();
    u32 result = 0;
    for (u32 i = 0; i < BOOT_CODE_TRIES; ++i) {
        result = BootCodeExchange(link, code);
        // Only a time-out is worth another try: a boot code, an error byte or another link failure
        // ends the loop. With three tries of 500 ms, a silent device costs about 1.5 seconds.
        if (result != qvlerr::TIMEOUT) break;
    }
    return result;
}

u32 BootGeneric::GetDevice(AbstractDriver* link, std::vector<DeviceInfo>& list)
{
    list.clear();
    std::vector<u8> data;
    const u32 result = SingleByteInquiry(link, 0x20, 0, data);
    if (result != 0) return result;
    return LengthPrefixedRecords(data, [&](const u8* record, u32 length) {
        // A record starts with a 4-byte code and the remainder is the name, so a record of length
        // 10 has a 6-character name. Anything shorter than 4 would make the name length wrap;
        // exactly 4 gives an empty name.
        if (length < 4) return false;
        DeviceInfo entry;
        std::memcpy(entry.code, record, 4);
        entry.name.assign(reinterpret_cast<const char*>(record + 4), length - 4);
        list.push_back(entry);
        return true;
    });
}

u32 BootGeneric::SelectDevice(AbstractDriver* link, u8* status, const u8* code)
{
    if (code == nullptr || status == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
    // Starts from the caller's value, so that `status` keeps it when no byte was received.
    u8 received = *status;
    // Besides the acknowledge, 0x46 and 0x36 also count as success; the caller tells them apart
    // through `status`.
    const u32 result = FramedStatus(link, 0x10, code, 4, {0x46, 0x36}, {0x11, 0x21}, &received);
    *status = received;
    return result;
}

u32 BootGeneric::GetClockMode(AbstractDriver* link, std::vector<u8>& list)
{
    list.clear();
    std::vector<u8> data;
    const u32 result = SingleByteInquiry(link, 0x21, 0, data);
    // The data is taken over whole, one mode per byte, with no leading count. GetClockType, in
    // contrast, strips a count byte.
    if (result == 0) list = data;
    return result;
}

u32 BootGeneric::SelectClockMode(AbstractDriver* link, u8 mode)
{
    return FramedStatus(link, 0x11, &mode, 1, {}, {0x11, 0x22, 0x23});
}

u32 BootGeneric::GetMultiplicationRatio(AbstractDriver* link, std::vector<MultRatioInfo>& list)
{
    list.clear();
    std::vector<u8> data;
    const u32 result = SingleByteInquiry(link, 0x22, 0, data);
    if (result != 0) return result;
    return LengthPrefixedRecords(data, [&](const u8* record, u32 length) {
        // Each record becomes one list of ratio bytes, and a record of length 0 is kept as an
        // empty list. This way the position in the result matches the position in the answer.
        list.push_back({std::vector<u8>(record, record + length)});
        return true;
    });
}

u32 BootGeneric::GetFrequency(AbstractDriver* link, std::vector<FreqInfo>& list)
{
    list.clear();
    std::vector<u8> data;
    const u32 result = SingleByteInquiry(link, 0x23, 0, data);
    if (result != 0) return result;
    return CountedRecords(data, 4, [&](const u8* entry) {
        const u32 minimum = (u32{entry[0]} << 8) | entry[1];
        const u32 maximum = (u32{entry[2]} << 8) | entry[3];
        // Values travel in units of 10000: the bytes 04 B0 are 1200 and become 12000000. Even
        // 0xFFFF stays within 32 bits. SetBaudrate scales its frequency back by the same factor.
        list.push_back({minimum * 10000, maximum * 10000});
    });
}

u32 BootGeneric::GetUserBootROM(AbstractDriver* link, std::vector<AreaInfo>& list)
{
    // The flag makes a single all-zero entry mean an empty list; for the other two area lists such
    // an entry is kept as it came.
    return AreaList(link, 0x24, list, true);
}

u32 BootGeneric::GetUserROM(AbstractDriver* link, std::vector<AreaInfo>& list)
{
    return AreaList(link, 0x25, list, false);
}

u32 BootGeneric::GetDataROM(AbstractDriver* link, std::vector<AreaInfo>& list)
{
    return AreaList(link, 0x2B, list, false);
}

// Has its own receive path because the answer carries a 16-bit size, which Inquiry cannot read.
// The first data byte selects between two entry layouts.
u32 BootGeneric::GetBlockInfo(AbstractDriver* link, std::vector<BlockInfo>& list, bool* extended)
{
    list.clear();
    const u8 command = 0x26;
    u8 code;
    u32 result = Request(link, &command, 1, &code, 1);
    if (result != 0) return result;
    if (code == UNKNOWN_COMMAND) return ReadUnknownCommand(link, command);
    if (code != 0x36) return Unrecognized(link, code);
    u8 head[3];
    result = Exchange(link, nullptr, 0, head, 3);
    if (result != 0) return result;
    const u32 size = (u32{head[0]} << 8) | head[1];
    // A size of 0 would leave no room for the sum and make the data length below wrap.
    if (size == 0) return Corrupted(link);
    // The size counts the first data byte; what follows is the rest of the data and the sum.
    std::vector<u8> rest(size);
    // Of these bytes, size - 1 are data and the last is the sum. Two plain blocks give a size of
    // 17: the count was read with the head, and 16 entry bytes and the sum follow here.
    result = Exchange(link, nullptr, 0, rest.data(), size);
    if (result != 0) return result;
    if (static_cast<u8>(code + Sum(head, 3) + Sum(rest.data(), size)) != 0) {
        return Corrupted(link);
    }
    const u8 first = head[2];
    const u8* data = rest.data();
    const u32 dataLength = size - 1;
    // 0xDD marks the 12-byte layout and takes the place of the count, so a plain list cannot
    // announce 221 entries.
    const bool isExtended = first == 0xDD;
    if (isExtended) {
        // Without a count in this layout, the number of entries follows from the size; an
        // incomplete entry at the end is ignored.
        for (u32 i = 0; i < dataLength / 12; ++i) {
            const u8* entry = data + i * 12;
            // The second member is not sent in this layout and is set to 0; the plain layout fills
            // it and leaves the last two at 0 instead.
            list.push_back({BigEndian32(entry), 0, BigEndian32(entry + 4), BigEndian32(entry + 8)});
        }
    } else {
        // The count must be covered by the received bytes before any entry is read. As nothing has
        // been added yet, the list is empty on this error.
        if (u32{first} * 8 > dataLength) return Corrupted(link);
        for (u32 i = 0; i < first; ++i) {
            const u8* entry = data + i * 8;
            list.push_back({BigEndian32(entry), BigEndian32(entry + 4), 0, 0});
        }
    }
    if (extended != nullptr) *extended = isExtended;
    return SetResult(0);
}

u32 BootGeneric::GetWriteSize(AbstractDriver* link, u16* size)
{
    std::vector<u8> data;
    const u32 result = SingleByteInquiry(link, 0x27, 2, data);
    // The fixed size of 2 guarantees both bytes. As in the other fixed-size getters, the output is
    // left alone on failure.
    if (result == 0) *size = static_cast<u16>((data[0] << 8) | data[1]);
    return result;
}

u32 BootGeneric::GetExtensionExistence(AbstractDriver* link, u32* bits)
{
    std::vector<u8> data;
    const u32 result = SingleByteInquiry(link, 0x29, 4, data);
    if (result == 0) *bits = BigEndian32(data.data());
    return result;
}

u32 BootGeneric::GetDataAreaExistence(AbstractDriver* link, u8* value)
{
    std::vector<u8> data;
    const u32 result = SingleByteInquiry(link, 0x2A, 1, data);
    if (result == 0) *value = data[0];
    return result;
}

u32 BootGeneric::GetClockType(AbstractDriver* link, std::vector<u8>& list)
{
    list.clear();
    std::vector<u8> data;
    const u32 result = SingleByteInquiry(link, 0x2D, 0, data);
    if (result != 0) return result;
    return CountedRecords(data, 1, [&](const u8* entry) { list.push_back(*entry); });
}

u32 BootGeneric::GetDataAreaProgSize(AbstractDriver* link, u8* size)
{
    std::vector<u8> data;
    const u32 result = SingleByteInquiry(link, 0x2E, 1, data);
    if (result == 0) *size = data[0];
    return result;
}

// Runs in two halves: the device acknowledges the new rate at the old speed, then both sides prove
// the new speed by exchanging ACK. If the second half fails, the link is not switched back here,
// so the caller has to deal with a port already set to `baud`.
u32 BootGeneric::SetBaudrate(AbstractDriver* link, u32 baud, u32 frequency, const std::vector<MultRatioInfo>& ratios)
{
    if (ratios.empty()) return SetResult(qvlerr::INVALID_ARGUMENT);
    u64 total = 0;
    for (const MultRatioInfo& list : ratios) total += list.ratios.size();
    // Rounded to the nearest hundred, so 115200 is sent as 1152. The 64-bit sum keeps the rounding
    // from wrapping for very large arguments.
    const u64 rate = (u64{baud} + 50) / 100;
    // Rounded to the nearest 10000: 12000000 is sent as 1200, or 04 B0.
    const u64 clock = (u64{frequency} + 5000) / 10000;
    // Everything must fit the frame's one-byte length and 16-bit fields.
    if (total > RATIO_BYTES_LIMIT || ratios.size() > 0xFF || rate > 0xFFFF || clock > 0xFFFF) {
        return SetResult(qvlerr::INVALID_ARGUMENT);
    }
    u8 data[5 + RATIO_BYTES_LIMIT];
    data[0] = static_cast<u8>(rate >> 8);
    data[1] = static_cast<u8>(rate);
    data[2] = static_cast<u8>(clock >> 8);
    data[3] = static_cast<u8>(clock);
    // Counts the lists, not the ratio bytes. The ratios then follow back to back without any
    // length of their own.
    data[4] = static_cast<u8>(ratios.size());
    u32 length = 5;
    for (const MultRatioInfo& list : ratios) {
        for (u8 ratio : list.ratios) data[length++] = ratio;
    }
    u32 result = FramedStatus(link, 0x3F, data, static_cast<u8>(length), {}, {0x11, 0x24, 0x25, 0x26, 0x27});
    if (result != 0) return result;

    // The pause lies between the device's acknowledge and the port change; the confirmation below
    // already goes out at the new rate.
    Wait_ms(BAUDRATE_SWITCH_WAIT_MS);
    result = link->SetBaudrate(baud);
    if (result != 0) return result;
    const u8 confirm = ACK;
    u8 answer;
    // Exchange and not Request, because the confirmation continues the request opened by command
    // 0x3F.
    result = Exchange(link, &confirm, 1, &answer, 1);
    if (result != 0) return result;
    if (answer == ACK) return SetResult(0);
    if (answer == 0xFF) return ConvertErrorCode(answer, confirm);
    return Unrecognized(link, answer);
}

u32 BootGeneric::FinishDataSet(AbstractDriver* link, u8* status)
{
    const u8 command = 0x40;
    u8 received = 0;
    // The three listed bytes are successes too, and tell the caller how the device went on;
    // `status` is written only when the call succeeds.
    const u32 result = StatusExchange(link, &command, 1, {0x16, 0x26, 0x56}, {0x51}, &received);
    if (result == 0 && status != nullptr) *status = received;
    return result;
}

u32 BootGeneric::WritePrepare(AbstractDriver* link, bool userBoot)
{
    // The empty list means that these commands have no error answer: an answer of 0xC2 or 0xC3 is
    // reported as unrecognized.
    return SingleByteStatus(link, userBoot ? 0x42 : 0x43, {});
}

u32 BootGeneric::ErasePrepare(AbstractDriver* link)
{
    return SingleByteStatus(link, 0x48, {});
}

u32 BootGeneric::CheckSum(AbstractDriver* link, u32* sum, u32 kind)
{
    static constexpr u8 COMMANDS[] = {0x4A, 0x4B, 0x61};
    if (kind > 2 || sum == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
    const u8 command = COMMANDS[kind];
    u8 data[4];
    // Sets bit 4 of the command for the answer code: 0x4A is answered by 0x5A, 0x4B by 0x5B and
    // 0x61 by 0x71.
    const u32 result = SizedAnswer(link, command, static_cast<u8>(command | 0x10), 4, data);
    if (result == 0) *sum = BigEndian32(data);
    return result;
}

u32 BootGeneric::AreaBlankCheck(AbstractDriver* link, u32 kind)
{
    static constexpr u8 COMMANDS[] = {0x4C, 0x4D, 0x62};
    if (kind > 2) return SetResult(qvlerr::INVALID_ARGUMENT);
    // A device error of 0x52 comes back as DEVICE_BLANK, so a result of 0 means that the check
    // passed.
    return SingleByteStatus(link, COMMANDS[kind], {0x52});
}

u32 BootGeneric::GetBootStatus(AbstractDriver* link, u8* status, u8* error)
{
    u8 data[2];
    // Two data bytes, status first and error second, are expected behind the answer code 0x5F.
    const u32 result = SizedAnswer(link, 0x4F, 0x5F, 2, data);
    if (result == 0) {
        *status = data[0];
        *error = data[1];
    }
    return result;
}

// The frame is the command, four address bytes, the data and the sum. It carries no size field, so
// the device has to know from elsewhere how many bytes to expect, and `size` must agree with that.
u32 BootGeneric::Write(AbstractDriver* link, u32 address, u32 size, const u8* data)
{
    if ((size != 0 && data == nullptr) || size > WRITE_DATA_LIMIT) return SetResult(qvlerr::INVALID_ARGUMENT);
    u8 frame[6 + WRITE_DATA_LIMIT];
    frame[0] = 0x50;
    PutBigEndian32(frame + 1, address);
    if (size != 0) std::memcpy(frame + 5, data, size);
    // Sums everything before it, the command included; with no data the sum stands at offset 5 and
    // the frame is 6 bytes long.
    frame[5 + size] = static_cast<u8>(0 - Sum(frame, 5 + size));
    return StatusExchange(link, frame, 6 + size, {}, {0x11, 0x2A, 0x53});
}

u32 BootGeneric::WriteDataArea(AbstractDriver* link, u32 address, u32 size, const u8* data)
{
    if ((size != 0 && data == nullptr) || size > WRITE_DATA_AREA_LIMIT) return SetResult(qvlerr::INVALID_ARGUMENT);
    u8 frame[7 + WRITE_DATA_AREA_LIMIT];
    frame[0] = 0x51;
    PutBigEndian32(frame + 1, address);
    // This form does send its data count, in one byte ahead of the data, which makes the frame one
    // byte longer than that of Write.
    frame[5] = static_cast<u8>(size);
    if (size != 0) std::memcpy(frame + 6, data, size);
    frame[6 + size] = static_cast<u8>(0 - Sum(frame, 6 + size));
    return StatusExchange(link, frame, 7 + size, {}, {0x11, 0x2A, 0x2B, 0x53});
}

// Reads in three steps, the code, the 4-byte size and then the data with its sum, since the error
// answers end after two bytes. The data is held back until the sum is right, so `buffer` is
// unchanged on any failure.
u32 BootGeneric::Read(AbstractDriver* link, u8* buffer, u32 address, u32 size, bool userBoot)
{
    if (size != 0 && buffer == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
    u8 request[9];
    // The area byte is 0x00 for user boot and 0x01 otherwise, the same coding as in the lock-bit
    // requests.
    request[0] = userBoot ? 0x00 : 0x01;
    PutBigEndian32(request + 1, address);
    PutBigEndian32(request + 5, size);
    u8 frame[12];
    BuildFramed(0x52, request, 9, frame);
    u8 code;
    u32 result = Request(link, frame, sizeof(frame), &code, 1);
    if (result != 0) return result;
    // 0xD2 is 0x52 with the error bit set; the byte behind it gives the reason.
    if (code == 0xD2) return ReadErrorByte(link, 0x52, {0x11, 0x2A, 0x2B});
    if (code == UNKNOWN_COMMAND) return ReadUnknownCommand(link, 0x52);
    if (code != 0x52) return Unrecognized(link, code);
    u8 head[4];
    result = Exchange(link, nullptr, 0, head, 4);
    if (result != 0) return result;
    // The caller's buffer holds what was asked for, no more and no less.
    if (BigEndian32(head) != size) return Corrupted(link);
    // One byte more than the data, for the sum. The sum is computed in 64 bits so the largest
    // `size` cannot turn into an empty vector.
    std::vector<u8> data(u64{size} + 1);
    result = Exchange(link, nullptr, 0, data.data(), size + 1);
    if (result != 0) return result;
    if (static_cast<u8>(code + Sum(head, 4) + Sum(data.data(), size + 1)) != 0) {
        return Corrupted(link);
    }
    if (size != 0) std::memcpy(buffer, data.data(), size);
    return SetResult(0);
}

u32 BootGeneric::EraseBlock(AbstractDriver* link, bool userBoot, u8 block)
{
    // Bit 7 selects the user boot area, so its block 3 is sent as 0x83.
    const u8 value = userBoot ? static_cast<u8>(block | 0x80) : block;
    return FramedStatus(link, 0x58, &value, 1, {}, {0x11, 0x29, 0x51});
}

u32 BootGeneric::EraseBlockEX(AbstractDriver* link, u32 address)
{
    u8 data[4];
    // Names the block by an address, sent high byte first, where EraseBlock sends a block number.
    // The accepted error bytes are the same.
    PutBigEndian32(data, address);
    return FramedStatus(link, 0x59, data, 4, {}, {0x11, 0x29, 0x51});
}

// `id` must point to 16 bytes. Two statuses besides the acknowledge count as success, 0x26 and
// 0x56, so a caller that needs to tell them apart has to pass `status`.
u32 BootGeneric::CheckIDCode(AbstractDriver* link, const u8* id, u8* status)
{
    if (id == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
    u8 received = 0;
    // Created before the request and alive until the return, so it spans the whole exchange that
    // carries the ID code.
    SecretExchange secret(link);
    const u32 result = FramedStatus(link, 0x60, id, ID_CODE_LENGTH, {0x26, 0x56}, {0x11, 0x61, 0x63}, &received);
    if (result == 0 && status != nullptr) *status = received;
    return result;
}

namespace {

// Lock-bit requests: the area byte, then address bits 8-15, 16-23 and 24-31.
void LockBitRequest(u8* data, u32 address, bool userBoot)
{
    data[0] = userBoot ? 0x00 : 0x01;
    // The lowest address byte is not sent, and the others go low byte first, unlike in the other
    // commands: 0xFFF81200 becomes 12 F8 FF.
    data[1] = static_cast<u8>(address >> 8);
    data[2] = static_cast<u8>(address >> 16);
    data[3] = static_cast<u8>(address >> 24);
}

}  // namespace

u32 BootGeneric::GetLockBit(AbstractDriver* link, u32 address, bool userBoot, bool* locked)
{
    u8 data[4];
    LockBitRequest(data, address, userBoot);
    u8 frame[7];
    BuildFramed(0x71, data, 4, frame);
    u8 answer;
    // The answer byte is itself the lock state: with bit 0x40 clear the block is locked, so 0x00
    // means locked and 0x40 unlocked.
    const u32 result = Request(link, frame, sizeof(frame), &answer, 1);
    if (result != 0) return result;
    // The two special answers must be ruled out before the bit is read: 0xF1 has it set and would
    // pass for unlocked, 0x80 has it clear and would pass for locked.
    if (answer == 0xF1) return ReadErrorByte(link, 0x71, {0x11, 0x2A});
    if (answer == UNKNOWN_COMMAND) return ReadUnknownCommand(link, 0x71);
    *locked = (answer & 0x40) == 0;
    return SetResult(0);
}

u32 BootGeneric::SetLockBit(AbstractDriver* link, u32 address, bool userBoot)
{
    u8 data[4];
    LockBitRequest(data, address, userBoot);
    return FramedStatus(link, 0x77, data, 4, {}, {0x11, 0x2A, 0x53});
}

// The answer holds address bits 8-15 and 16-23 of the start, then the same of the end, and a fifth
// byte that is not used. The top byte is taken as 0xFF, and the end's lowest byte is filled with
// 0xFF to make it inclusive. The bytes 00 10 FF 1F give 0xFF100000 to 0xFF1FFFFF. Four bytes of
// 0xFF mean that no window is set, and both outputs become 0xFFFFFFFF.
u32 BootGeneric::GetAccessWindow(AbstractDriver* link, u32* start, u32* end)
{
    std::vector<u8> d;
    const u32 result = FramedInquiry(link, 0x73, 5, d);
    if (result != 0) return result;
    if (d[0] == NO_ACCESS_WINDOW && d[1] == NO_ACCESS_WINDOW && d[2] == NO_ACCESS_WINDOW && d[3] == NO_ACCESS_WINDOW) {
        *start = 0xFFFFFFFF;
        *end = 0xFFFFFFFF;
    } else {
        *start = 0xFF000000u + d[1] * 0x10000u + d[0] * 0x100u;
        *end = 0xFF0000FFu + d[3] * 0x10000u + d[2] * 0x100u;
    }
    return 0;
}

u32 BootGeneric::SetAccessWindow(AbstractDriver* link, u32 start, u32 end)
{
    // A leading 0x00 puts the fields one place later than in the answer read by GetAccessWindow.
    // Only bits 8-23 are sent: 0xFF100000 to 0xFF1FFFFF becomes 00 00 10 FF 1F.
    u8 data[5] = {0x00, static_cast<u8>(start >> 8), static_cast<u8>(start >> 16), static_cast<u8>(end >> 8),
                  static_cast<u8>(end >> 16)};
    // Equal addresses are the way to ask for no window: all bytes become 0xFF, the pattern
    // GetAccessWindow reports as none.
    if (start == end) std::memset(data, 0xFF, sizeof(data));
    return FramedStatus(link, 0x74, data, 5, {}, {0x11, 0x2A, 0x53});
}

u32 BootGeneric::GetAccessWindowProtect(AbstractDriver* link, bool* isProtected)
{
    std::vector<u8> data;
    const u32 result = FramedInquiry(link, 0x7B, 1, data);
    // Any value other than 0 counts as protected.
    if (result == 0) *isProtected = data[0] != 0;
    return result;
}

u32 BootGeneric::SetAccessWindowProtect(AbstractDriver* link)
{
    const u8 value = 0xFF;
    return FramedStatus(link, 0x7C, &value, 1, {}, {0x11, 0x53});
}

u32 BootGeneric::GetBankSwapState(AbstractDriver* link, u8* state)
{
    std::vector<u8> data;
    const u32 result = FramedInquiry(link, 0x7D, 1, data);
    if (result == 0) *state = data[0];
    return result;
}

u32 BootGeneric::SetBankSwapState(AbstractDriver* link, u8 state)
{
    return FramedStatus(link, 0x7E, &state, 1, {}, {0x11, 0x53});
}

// Sends zero bytes until the device answers with the byte expected for the chosen form. The short
// form first sends two zeros without expecting an answer and then tries single zeros for 0xCC; the
// long form sends ten zeros per try and expects 0x00.
u32 BootGeneric::ZeroTransmission(AbstractDriver* link, bool shortForm)
{
    TemporaryTimeout guard(link, shortForm ? SYNC_SHORT_TIMEOUT_MS : SYNC_LONG_TIMEOUT_MS);
    // The tries are one request: an answer to any of them synchronises.
    link->BeginRequest();
    SetResult(0);
    const u8 zeros[SYNC_LONG_ZEROS] = {};
    u32 result = 0;
    if (shortForm) {
        result = Exchange(link, zeros, 2, nullptr, 0);
        // The pause after the opening zeros comes before their result is tested, so it also passes
        // when sending failed.
        Wait_ms(2);
        if (result != 0) return result;
    }
    const u32 tries = shortForm ? SYNC_SHORT_TRIES : SYNC_LONG_TRIES;
    const u32 count = shortForm ? 1 : SYNC_LONG_ZEROS;
    const u8 expected = shortForm ? SYNC_SHORT_ANSWER : 0x00;
    for (u32 i = 0; i < tries; ++i) {
        u8 answer;
        result = Exchange(link, zeros, count, &answer, 1);
        // Any failed exchange leads to the next try, not just a time-out. A wrong byte, however,
        // ends the attempt at once, because something did answer.
        if (result != 0) continue;
        if (answer == expected) return SetResult(0);
        return Unrecognized(link, answer);
    }
    // Reached only when no try brought a byte; the result is that of the last one.
    return result;
}
