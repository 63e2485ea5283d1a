/*
 * Speaks the serial boot protocol of the device: commands and data blocks go out in checksummed
 * frames, and status bytes come back as library error codes. The public methods pack their
 * arguments and hand them to StatusCommand, RangeCommand, DataCommand or SendBlock, which all end
 * in SendRecvFrame. Write and verify work in steps: the range command comes first, then the blocks
 * with the last one marked. Security flags are active low, so a cleared bit means that the setting
 * is on.
 */
#include "families/pyk/BootPYKA.h"

#include <cstring>

#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "api/core/Utility.h"
#include "link/AbstractDriver.h"
#include "link/SecretExchange.h"
#include "link/TemporaryTimeout.h"

namespace {

constexpr u8 HEAD_COMMAND = 0x01;
constexpr u8 HEAD_DATA = 0x02;
constexpr u8 END_LAST = 0x03;
constexpr u8 END_MORE = 0x17;
constexpr u8 STATUS_ACK = 0x06;
constexpr u8 MODE_BYTE = 0x3A;
constexpr u32 COMMAND_DATA_LIMIT = 255;
// The largest frame has a head, a length byte, 256 content bytes, a checksum and an end byte.
constexpr u32 FRAME_LIMIT = 4 + 256;
constexpr u32 AUTO_DETECT_TIMEOUT_MS = 20;
constexpr u32 SILENT_DEVICE_TIMEOUT_MS = 1000;

// The values go out as the third byte of a command frame; ConvertErrorCode also uses them to
// interpret a status and to name the command in its message.
enum Command : u8 {
    CMD_RESET = 0x00,
    CMD_VERIFY = 0x13,
    CMD_ERASE_BLOCK = 0x22,
    CMD_BLANK_CHECK = 0x32,
    CMD_WRITE = 0x40,
    CMD_SECURE_WRITE = 0x41,
    CMD_SET_BAUDRATE = 0x9A,
    CMD_ID_AUTH = 0x9C,
    CMD_SET_SECURITY = 0xA0,
    CMD_GET_SECURITY = 0xA1,
    CMD_SECURITY_RELEASE = 0xA2,
    CMD_SET_EXTRA_OPTION = 0xA5,
    CMD_SET_BTBLS = 0xA6,
    CMD_GET_BTBLS = 0xA7,
    CMD_SET_READ_PROTECT = 0xAB,
    CMD_SET_FSW = 0xAC,
    CMD_GET_FSW = 0xAD,
    CMD_CHECKSUM = 0xB0,
    CMD_SIGNATURE = 0xC0
};

// The data bytes of one answer frame.
struct Answer {
    u8 data[256];
    u32 length = 0;
};

// Two's complement of the byte sum, so the summed bytes plus the checksum give 0 modulo 256. Bytes
// 0x01 and 0x06 give 0xF9.
u8 Sum(const u8* bytes, u32 count)
{
    u8 sum = 0;
    for (u32 i = 0; i < count; ++i) sum = static_cast<u8>(sum + bytes[i]);
    return static_cast<u8>(0u - sum);
}

// Lowest byte first: 0x012345 becomes 45 23 01. The top byte of the value is dropped, which is why
// callers compare addresses with ADDRESS_LIMIT first.
void Put24(u8* out, u32 value)
{
    out[0] = static_cast<u8>(value);
    out[1] = static_cast<u8>(value >> 8);
    out[2] = static_cast<u8>(value >> 16);
}

// Sends a frame (none for receive only) and reads one answer frame; an
// expected length of 0 takes any length.
u32 SendRecvFrame(AbstractDriver* link, const u8* send, u32 count, Answer& answer, u32 expected)
{
    // The shortest valid frame has 5 bytes: a command without data, or a data frame with a single
    // byte.
    if ((send != nullptr && count <= 4) || (send == nullptr && count != 0)) {
        return SetResult(qvlerr::INVALID_ARGUMENT);
    }
    // A command frame opens a request: what waits at the port belongs to
    // another one. A broken exchange or a refused answer leaves the device
    // perhaps still sending, which the link reads off before the next one.
    if (send != nullptr && send[0] == HEAD_COMMAND) link->BeginRequest();
    u8 frame[FRAME_LIMIT];
    // The answer is read in two parts, because its size is known only from the second byte.
    u32 result = link->SendRecv(send, count, frame, 2);
    if (result != 0) return link->ExchangeFailed(result);
    if (frame[0] != HEAD_DATA) return link->ExchangeFailed(SetResult(qvlerr::RECEIVED_DATA_CORRUPTED));
    // A length byte of 0 means 256, so an answer that gets through has at least one data byte and
    // callers may read data[0].
    const u32 n = frame[1] == 0 ? 256 : frame[1];
    result = link->SendRecv(nullptr, 0, frame + 2, n + 2);
    if (result != 0) return link->ExchangeFailed(result);
    const u8 end = frame[n + 3];
    // The checksum covers the length byte and the data, not the head. A good status frame is 02 01
    // 06 F9 03: n is 1, the checksum is at index 3 and the end byte at index 4.
    if ((expected != 0 && n != expected) || Sum(frame + 1, n + 1) != frame[n + 2] ||
        (end != END_LAST && end != END_MORE)) {
        return link->ExchangeFailed(SetResult(qvlerr::RECEIVED_DATA_CORRUPTED));
    }
    std::memcpy(answer.data, frame + 2, n);
    answer.length = n;
    return 0;
}

// The length byte counts the command byte too, so a command without data such as reset goes out as
// 01 01 00 FF 03. With the full 255 data bytes the count is 256 and the frame fills the buffer
// exactly.
u32 ProcessCommand(AbstractDriver* link, u8 command, const u8* data, u32 count, Answer& answer, u32 expected)
{
    if (count > COMMAND_DATA_LIMIT) return SetResult(qvlerr::INVALID_ARGUMENT);
    u8 frame[FRAME_LIMIT];
    const u32 len = count + 1;
    frame[0] = HEAD_COMMAND;
    frame[1] = static_cast<u8>(len);  // 256 goes out as 0
    frame[2] = command;
    // A command without data passes a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (count != 0) std::memcpy(frame + 3, data, count);
    frame[3 + count] = Sum(frame + 1, len + 1);
    frame[4 + count] = END_LAST;
    return SendRecvFrame(link, frame, count + 5, answer, expected);
}

// Continues a request that a command has opened, so it does not trigger BeginRequest. The count
// must be 1 to 256; 256 goes out as 0.
u32 ProcessData(AbstractDriver* link, const u8* data, u32 count, bool last, Answer& answer, u32 expected)
{
    u8 frame[FRAME_LIMIT];
    frame[0] = HEAD_DATA;
    frame[1] = static_cast<u8>(count);
    std::memcpy(frame + 2, data, count);
    frame[2 + count] = Sum(frame + 1, count + 1);
    frame[3 + count] = last ? END_LAST : END_MORE;
    return SendRecvFrame(link, frame, count + 4, answer, expected);
}

// Receives without sending, for a further answer frame that belongs to the command before it.
u32 ProcessData(AbstractDriver* link, Answer& answer, u32 expected)
{
    return SendRecvFrame(link, nullptr, 0, answer, expected);
}

// Status 0x1B depends on the command: it means not blank after a blank check or security release,
// and a write error after the others. A status that is not listed becomes DEVICE_UNKNOWN.
u32 ConvertErrorCode(u8 command, u8 status)
{
    u32 code;
    switch (status) {
    case STATUS_ACK: code = 0; break;
    case 0x04: code = qvlerr::DEVICE_UNKNOWN_COMMAND; break;
    case 0x05:
    case 0x07:
    case 0x15: code = qvlerr::DEVICE_TRANSMISSION; break;
    case 0x0F: code = qvlerr::DEVICE_VERIFY; break;
    case 0x10: code = qvlerr::DEVICE_PROTECTION; break;
    case 0x1A: code = qvlerr::DEVICE_ERASE; break;
    case 0x1B:
        code = command == CMD_BLANK_CHECK || command == CMD_SECURITY_RELEASE ? qvlerr::DEVICE_BLANK
                                                                             : qvlerr::DEVICE_WRITE;
        break;
    case 0x1C: code = qvlerr::DEVICE_WRITE; break;
    case 0x23: code = qvlerr::DEVICE_FREQUENCY; break;
    case 0x24: code = qvlerr::DEVICE_AUTHENTICATION; break;
    case 0x25: code = qvlerr::DEVICE_SECURITY; break;
    default: code = qvlerr::DEVICE_UNKNOWN; break;
    }
    return SetResult(code, string_Format("Command: %02X, Response: %02X", command, status));
}

u32 StatusCommand(AbstractDriver* link, u8 command, const u8* data = nullptr, u32 count = 0)
{
    Answer answer;
    // Exactly one byte is accepted; a longer answer is reported as corrupted data rather than as a
    // status.
    const u32 result = ProcessCommand(link, command, data, count, answer, 1);
    if (result != 0) return result;
    return ConvertErrorCode(command, answer.data[0]);
}

// A good status, then the answer frame of exactly `length` bytes.
u32 DataCommand(AbstractDriver* link, u8 command, Answer& answer, u32 length)
{
    // After a bad status no data frame is waited for, so the device's own error is returned
    // instead of a timeout.
    u32 result = StatusCommand(link, command);
    if (result != 0) return result;
    result = ProcessData(link, answer, length);
    if (result != 0) return result;
    return SetResult(0);
}

u32 RangeCommand(AbstractDriver* link, u8 command, u32 start, u32 end)
{
    if (start > BootPYKA::ADDRESS_LIMIT || end > BootPYKA::ADDRESS_LIMIT) return SetResult(qvlerr::INVALID_ADDRESS);
    u8 data[6];
    Put24(data, start);
    Put24(data + 3, end);
    return StatusCommand(link, command, data, sizeof data);
}

// One block with its answer of two status bytes, each converted in turn.
u32 SendBlock(AbstractDriver* link, const u8* data, u32 length, bool last, u8 command)
{
    if (length != BootPYKA::BLOCK_SIZE) return SetResult(qvlerr::INVALID_ARGUMENT);
    Answer answer;
    u32 result = ProcessData(link, data, length, last, answer, 2);
    if (result != 0) return result;
    // The first status wins: 06 then 1C gives DEVICE_WRITE, while 10 then 1C gives
    // DEVICE_PROTECTION. The command only influences how 0x1B is read and the text of the message.
    result = ConvertErrorCode(command, answer.data[0]);
    if (result != 0) return result;
    return ConvertErrorCode(command, answer.data[1]);
}

bool Clear(u8 byte, u32 bit)
{
    return (byte & (1u << bit)) == 0;
}

// Leaves the bit alone when clear is false, so callers start from a byte in which the bit is
// already set.
u8 Cleared(u8 byte, u32 bit, bool clear)
{
    return clear ? static_cast<u8>(byte & ~(1u << bit)) : byte;
}

}  // namespace

// The mode goes out as one bare byte without a frame, and no answer is read.
u32 BootPYKA::SetMode(AbstractDriver* link, bool flag)
{
    const u8 mode = flag ? MODE_BYTE : 0x00;
    return link->SendRecv(&mode, 1, nullptr, 0);
}

// Tries a mode with a short timeout. Silence is an expected outcome here: it returns success with
// 0xFF in the answer, so the caller must look at the answer and not just the result.
u32 BootPYKA::SetModeAutoDetect(AbstractDriver* link, bool flag, u8* answer)
{
    TemporaryTimeout timeout(link);
    u32 result = timeout.Set(AUTO_DETECT_TIMEOUT_MS);
    if (result != 0) return result;
    const u8 mode = flag ? MODE_BYTE : 0x00;
    result = link->SendRecv(&mode, 1, answer, 1);
    if (result == qvlerr::TIMEOUT) {
        *answer = 0xFF;
        result = SetResult(0);
    }
    return result;
}

u32 BootPYKA::Reset(AbstractDriver* link)
{
    return StatusCommand(link, CMD_RESET);
}

u32 BootPYKA::VerifyCommand(AbstractDriver* link, u32 start, u32 end)
{
    return RangeCommand(link, CMD_VERIFY, start, end);
}

u32 BootPYKA::EraseBlock(AbstractDriver* link, u32 address)
{
    if (address > ADDRESS_LIMIT) return SetResult(qvlerr::INVALID_ADDRESS);
    u8 data[3];
    Put24(data, address);
    return StatusCommand(link, CMD_ERASE_BLOCK, data, sizeof data);
}

// The flag follows the two addresses as a seventh byte, which is why RangeCommand cannot be used.
u32 BootPYKA::BlankCheck(AbstractDriver* link, u32 start, u32 end, u8 flag)
{
    if (start > ADDRESS_LIMIT || end > ADDRESS_LIMIT) return SetResult(qvlerr::INVALID_ADDRESS);
    u8 data[7];
    Put24(data, start);
    Put24(data + 3, end);
    data[6] = flag;
    return StatusCommand(link, CMD_BLANK_CHECK, data, sizeof data);
}

u32 BootPYKA::WriteCommand(AbstractDriver* link, u32 start, u32 end)
{
    return RangeCommand(link, CMD_WRITE, start, end);
}

// The keys must each hold PASSWORD_SIZE bytes; they follow the two addresses in the same command
// frame. The data blocks come afterwards through WriteData with secure set.
u32 BootPYKA::SecureWriteCommand(AbstractDriver* link, u32 start, u32 end, const u8* key1, const u8* key2)
{
    if (start > ADDRESS_LIMIT || end > ADDRESS_LIMIT) return SetResult(qvlerr::INVALID_ADDRESS);
    u8 data[6 + 2 * PASSWORD_SIZE];
    Put24(data, start);
    Put24(data + 3, end);
    std::memcpy(data + 6, key1, PASSWORD_SIZE);
    std::memcpy(data + 6 + PASSWORD_SIZE, key2, PASSWORD_SIZE);
    SecretExchange secret(link);
    const u32 result = StatusCommand(link, CMD_SECURE_WRITE, data, sizeof data);
    std::memset(data, 0, sizeof data);
    return result;
}

// Only the device is told about the new rate; the port's own rate is not changed here. The two
// outputs are written only on success.
u32 BootPYKA::SetBaudrate(AbstractDriver* link, u32 rate, u8 voltage, u8* frequency, u8* mode)
{
    u8 code;
    switch (rate) {
    case 115200: code = 0; break;
    case 250000: code = 1; break;
    case 500000: code = 2; break;
    case 1000000: code = 3; break;
    default: return SetResult(qvlerr::BAUDRATE_NOT_SUPPORTED);
    }
    const u8 data[2] = {code, voltage};
    Answer answer;
    // Any length is accepted because a refusal may be a lone status byte. The status is therefore
    // checked before the length, so a refusal keeps its own error code.
    u32 result = ProcessCommand(link, CMD_SET_BAUDRATE, data, sizeof data, answer, 0);
    if (result != 0) return result;
    result = ConvertErrorCode(CMD_SET_BAUDRATE, answer.data[0]);
    if (result != 0) return result;
    // The frequency follows the status directly; a shorter answer has no room for it.
    if (answer.length < 3) return SetResult(qvlerr::RECEIVED_DATA_CORRUPTED);
    *frequency = answer.data[1];
    *mode = answer.data[2];
    return result;
}

u32 BootPYKA::CheckIDAuth(AbstractDriver* link, const u8* code, u32 length)
{
    SecretExchange secret(link);
    return StatusCommand(link, CMD_ID_AUTH, code, length);
}

// The setting takes two exchanges: the bare command must be accepted before the 8 bytes follow in
// a data frame, which is answered by a status of its own.
u32 BootPYKA::SetSecurity(AbstractDriver* link, const SecuritySetting& r)
{
    u8 data[8];
    // All bits start at 1, which means off. With f2 and f0 on, bits 1 and 4 are cleared and the
    // byte becomes 0xED.
    data[0] = 0xFF;
    data[0] = Cleared(data[0], 1, r.f2);
    data[0] = Cleared(data[0], 2, r.f1);
    data[0] = Cleared(data[0], 4, r.f0);
    data[0] = Cleared(data[0], 7, r.f3);
    data[1] = r.bootCluster;
    WordToByteLE(data + 2, r.windowStart);
    WordToByteLE(data + 4, r.windowEnd);
    data[6] = data[7] = 0xFF;
    u32 result = StatusCommand(link, CMD_SET_SECURITY);
    if (result != 0) return result;
    Answer answer;
    result = ProcessData(link, data, sizeof data, true, answer, 1);
    if (result != 0) return result;
    return ConvertErrorCode(CMD_SET_SECURITY, answer.data[0]);
}

// Reverses the bit layout of SetSecurity, so the two must be changed together. The last two of the
// 8 bytes are not evaluated.
u32 BootPYKA::GetSecurity(AbstractDriver* link, SecuritySetting* r)
{
    Answer answer;
    const u32 result = DataCommand(link, CMD_GET_SECURITY, answer, 8);
    if (result != 0) return result;
    const u8* d = answer.data;
    r->f2 = Clear(d[0], 1);
    r->f1 = Clear(d[0], 2);
    r->f0 = Clear(d[0], 4);
    r->f3 = Clear(d[0], 7);
    r->bootCluster = d[1];
    r->windowStart = ByteToWordLE(d + 2);
    r->windowEnd = ByteToWordLE(d + 4);
    return result;
}

u32 BootPYKA::SecurityRelease(AbstractDriver* link)
{
    return StatusCommand(link, CMD_SECURITY_RELEASE);
}

// This variant sends its 3 bytes inside the command itself, and f3 sits in bit 0 of the second
// byte instead of bit 7 of the first.
u32 BootPYKA::SetSecurity_C(AbstractDriver* link, const SecuritySettingProtC& r)
{
    u8 data[3] = {0xFF, 0xFF, 0xFF};
    data[0] = Cleared(data[0], 1, r.f2);
    data[0] = Cleared(data[0], 2, r.f1);
    data[0] = Cleared(data[0], 4, r.f0);
    data[1] = Cleared(data[1], 0, r.f3);
    if (!r.f4) return StatusCommand(link, CMD_SET_SECURITY, data, sizeof data);
    // With f4 alone the bytes are FF FB FF. From here on a timeout is the sign of success.
    data[1] = Cleared(data[1], 2, true);
    TemporaryTimeout timeout(link);
    u32 result = timeout.Set(SILENT_DEVICE_TIMEOUT_MS);
    if (result != 0) return result;
    Answer answer;
    result = ProcessCommand(link, CMD_SET_SECURITY, data, sizeof data, answer, 1);
    // Other link errors say nothing about the device and are passed on as they are.
    if (result == qvlerr::TIMEOUT) return SetResult(0);
    // The device must have stopped answering: any answer means it did not take the setting.
    if (result == 0 || result == qvlerr::RECEIVED_DATA_CORRUPTED) return SetResult(qvlerr::TOOL_COMMUNICATION);
    return result;
}

// The layout matches SetSecurity_C. Bits 3 and 4 of the second byte are reported in addition;
// SetSecurity_C leaves both at 1.
u32 BootPYKA::GetSecurity_C(AbstractDriver* link, SecuritySettingProtC* r, bool* readProtect, bool* extraOption)
{
    Answer answer;
    const u32 result = DataCommand(link, CMD_GET_SECURITY, answer, 3);
    if (result != 0) return result;
    const u8* d = answer.data;
    r->f2 = Clear(d[0], 1);
    r->f1 = Clear(d[0], 2);
    r->f0 = Clear(d[0], 4);
    r->f3 = Clear(d[1], 0);
    r->f4 = Clear(d[1], 2);
    *readProtect = Clear(d[1], 3);
    *extraOption = Clear(d[1], 4);
    return result;
}

u32 BootPYKA::SetExtraOption_C(AbstractDriver* link, const ExtraOptionSettingProtC& r)
{
    u8 data[EXTRA_OPTION_SIZE + 1];
    std::memcpy(data, r.bytes.data(), EXTRA_OPTION_SIZE);
    // 0xEF is 0xFF with bit 4 cleared, so enabling is active low as well.
    data[EXTRA_OPTION_SIZE] = r.enable ? 0xEF : 0xFF;
    return StatusCommand(link, CMD_SET_EXTRA_OPTION, data, sizeof data);
}

u32 BootPYKA::SetBTBLS(AbstractDriver* link, u8 value, bool flag)
{
    // The low four bits carry the value and bit 5 the active-low flag. Value 3 with the flag gives
    // 0xD3, without it 0xF3; GetBTBLS takes them apart the same way.
    const u8 data = Cleared(static_cast<u8>(value | 0xF0), 5, flag);
    return StatusCommand(link, CMD_SET_BTBLS, &data, 1);
}

u32 BootPYKA::GetBTBLS(AbstractDriver* link, u8* value, bool* flag)
{
    Answer answer;
    const u32 result = DataCommand(link, CMD_GET_BTBLS, answer, 1);
    if (result != 0) return result;
    *value = answer.data[0] & 0x0F;
    *flag = Clear(answer.data[0], 5);
    return result;
}

u32 BootPYKA::SetReadProtect_C(AbstractDriver* link, const ReadProtectSettingProtC& r)
{
    // Start and end have 9 bits each: the low byte, then bit 8 in the lowest bit of a byte whose
    // other bits are 1. A start of 0x023 gives 23 FE; an end of 0x1FF with enable gives FF 7F.
    const u8 data[4] = {static_cast<u8>(r.start), static_cast<u8>(((r.start >> 8) & 1) | 0xFE),
                        static_cast<u8>(r.end), Cleared(static_cast<u8>(((r.end >> 8) & 1) | 0xFE), 7, r.enable)};
    return StatusCommand(link, CMD_SET_READ_PROTECT, data, sizeof data);
}

u32 BootPYKA::SetFSWSetting_C(AbstractDriver* link, const FAWSettingProtC& r)
{
    // Same 9-bit packing, but each end has its own flag in bit 7. A start of 0x123 with flagA goes
    // out as 23 7F.
    const u8 data[4] = {static_cast<u8>(r.start), Cleared(static_cast<u8>((r.start >> 8) | 0xFE), 7, r.flagA),
                        static_cast<u8>(r.end), Cleared(static_cast<u8>((r.end >> 8) | 0xFE), 7, r.flagB)};
    return StatusCommand(link, CMD_SET_FSW, data, sizeof data);
}

u32 BootPYKA::GetFSWSetting_C(AbstractDriver* link, FAWSettingProtC* r)
{
    Answer answer;
    const u32 result = DataCommand(link, CMD_GET_FSW, answer, 4);
    if (result != 0) return result;
    const u8* d = answer.data;
    // Bit 8 is taken from the second byte and its filler bits are masked off: 23 7F gives 0x123
    // with flagA on.
    r->start = static_cast<u16>(d[0] + 256 * (d[1] & 1));
    r->flagA = Clear(d[1], 7);
    r->end = static_cast<u16>(d[2] + 256 * (d[3] & 1));
    r->flagB = Clear(d[3], 7);
    return result;
}

// Works like DataCommand, a status and then a data frame, but the command carries a range. The sum
// arrives low byte first.
u32 BootPYKA::CheckSum(AbstractDriver* link, u32 start, u32 end, u16* sum)
{
    u32 result = RangeCommand(link, CMD_CHECKSUM, start, end);
    if (result != 0) return result;
    Answer answer;
    result = ProcessData(link, answer, 2);
    if (result != 0) return result;
    *sum = ByteToWordLE(answer.data);
    return SetResult(0);
}

u32 BootPYKA::GetSignature(AbstractDriver* link, SigData* signature)
{
    Answer answer;
    const u32 result = DataCommand(link, CMD_SIGNATURE, answer, SIGNATURE_SIZE);
    if (result != 0) return result;
    std::memcpy(signature->bytes.data(), answer.data, SIGNATURE_SIZE);
    return result;
}

// Sends one block of exactly BLOCK_SIZE bytes. WriteCommand or SecureWriteCommand must have opened
// the range, and secure has to match the one used, as it selects the command named in errors, not
// the frame sent.
u32 BootPYKA::WriteData(AbstractDriver* link, const u8* data, u32 length, bool last, bool secure)
{
    return SendBlock(link, data, length, last, secure ? CMD_SECURE_WRITE : CMD_WRITE);
}

// Belongs after VerifyCommand; the data is sent to the device, and the comparison comes back as
// status bytes.
u32 BootPYKA::VerifyData(AbstractDriver* link, const u8* data, u32 length, bool last)
{
    return SendBlock(link, data, length, last, CMD_VERIFY);
}

// Sends nothing and waits for a status frame that the device sends unasked, so it must be called
// only when one is due; otherwise the read fails.
u32 BootPYKA::GetInternalVerifyStatus(AbstractDriver* link, bool secure)
{
    Answer answer;
    const u32 result = ProcessData(link, answer, 1);
    if (result != 0) return result;
    return ConvertErrorCode(secure ? CMD_SECURE_WRITE : CMD_WRITE, answer.data[0]);
}
