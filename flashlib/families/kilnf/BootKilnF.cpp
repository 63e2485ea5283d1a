/*
 * Turns boot commands into kind-A frame exchanges over the driver passed in, and unpacks the
 * answers into the caller's records. Nothing is kept between calls, so the order of commands is up
 * to the caller: WriteCommand and VerifyCommand announce a range, and WriteData or VerifyData then
 * sends its bytes under the same command code. 32-bit numbers are sent most significant byte
 * first. Return values are result codes with 0 for success; what the device reports comes back
 * through pointers. Memory reads share one loop that collects continued answers.
 */
#include "families/kilnf/BootKilnF.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "api/core/AddressRange.h"
#include "api/core/Result.h"
#include "api/core/Utility.h"
#include "families/common/KindAFrame.h"
#include "families/kilnf/UtilityKilnF.h"
#include "link/AbstractDriver.h"
#include "link/SecretExchange.h"

namespace {

constexpr KindAFrame FRAME(KINDA_KILNF);
constexpr u8 BLANK_NOTICE = 0x94;
constexpr u32 BURST_ANSWER_SIZE = 1030;
constexpr u32 VESKA_WRITE_SIZE = 16384;

void PutDword(u8* out, u32 value)
{
    out[0] = static_cast<u8>(value >> 24);
    out[1] = static_cast<u8>(value >> 16);
    out[2] = static_cast<u8>(value >> 8);
    out[3] = static_cast<u8>(value);
}

u32 Command(AbstractDriver* link, u8 code, const u8* data = nullptr, u32 length = 0)
{
    return FRAME.ProcessCommand(link, code, data, length);
}

u32 CommandWithAnswer(AbstractDriver* link, u8 code, const u8* data, u32 length, u8* out, u32 size)
{
    return FRAME.ProcessCommand(link, code, data, length, out, size);
}

u32 RangeCommand(AbstractDriver* link, u8 code, u32 start, u32 end)
{
    u8 data[8];
    PutDword(data, start);
    PutDword(data + 4, end);
    return Command(link, code, data, 8);
}

// Reads a range in data frames, the device ending with end byte 0x03. With
// `ranges`, answers coded as blank notices stand for erased bytes, which
// read as 0xFF and stay out of the list of ranges that carried data. The
// device is asked for whole units; of each frame only the bytes inside
// start..end are kept, so no buffer grows with the unit.
u32 ReadFrames(AbstractDriver* link, u8 code, u32 start, u32 end, u32 unit, u8* buffer, AddressRange* ranges)
{
    // The list is cleared before the arguments are checked, so a refused call leaves no ranges
    // from an earlier read.
    if (ranges != nullptr) ranges->Clear();
    if (buffer == nullptr || end < start) return SetResult(qvlerr::INVALID_ARGUMENT);
    // With a unit of 4, a request for 0x102..0x105 is widened to 0x100..0x107, so alignedSize is
    // 8. The size is 64-bit because 0..0xFFFFFFFF holds 0x100000000 bytes, which would wrap to 0
    // in 32 bits.
    const u32 alignedStart = AlignedStartAddress(start, unit);
    const u32 alignedEnd = AlignedEndAddress(end, unit);
    const u64 alignedSize = u64{alignedEnd} - alignedStart + 1;

    u32 result = RangeCommand(link, code, alignedStart, alignedEnd);
    u64 offset = 0;
    u8 frame[KindAFrame::FRAME_OVERHEAD];
    u8 answer[KindAFrame::BUFFER_SIZE];
    // The empty data frame is built once and sent again on each pass to fetch the next answer.
    const u32 frameLength = FRAME.CreateDataFrame(code, frame, nullptr, 0, true);
    while (result == 0) {
        u32 answerLength = 0;
        result = FRAME.SendRecvFrame(link, code, frame, frameLength, answer, &answerLength);
        if (result != 0) break;
        const bool more = answer[answerLength - 1] == KindAFrame::END_MORE;
        // A blank notice is ten bytes long and carries a byte count at offset 4 instead of data. A
        // data answer counts its length less the framing. Without ranges the code 0x94 gets no
        // special meaning.
        const bool blank = ranges != nullptr && answer[3] == BLANK_NOTICE && answerLength == 10;
        const u64 count = blank ? UtilityKilnF::ByteToDword(answer + 4) : answerLength - KindAFrame::FRAME_OVERHEAD;
        // Never more than the range holds, and every continued answer must move on.
        if (offset + count > alignedSize || (count == 0 && more)) {
            result = SetResult(qvlerr::RECEIVED_DATA_CORRUPTED);
            break;
        }
        // The part of this answer's bytes that lies inside start..end.
        const u64 first = std::max<u64>(alignedStart + offset, start);
        // last is one past the final byte, hence end + 1 in 64 bits, which holds even for end
        // 0xFFFFFFFF. For 0x102..0x105 answered by eight bytes from 0x100, first is 0x102 and last
        // is 0x106.
        const u64 last = std::min<u64>(alignedStart + offset + count, u64{end} + 1);
        if (first < last) {
            u8* to = buffer + (first - start);
            if (blank) {
                std::memset(to, 0xFF, last - first);
            } else {
                // Data begins at answer + 4; the extra offset skips bytes ahead of start, two of
                // them when start is 0x102 and the answer begins at 0x100.
                std::memcpy(to, answer + 4 + (first - alignedStart - offset), last - first);
                if (ranges != nullptr) ranges->AddTail(static_cast<u32>(first), static_cast<u32>(last - 1));
            }
        }
        offset += count;
        if (!more) {
            // The answers must add up to exactly the aligned size; a transfer that ends early is
            // an error although its frames arrived without one.
            if (offset != alignedSize) result = SetResult(qvlerr::RECEIVED_DATA_CORRUPTED);
            break;
        }
    }
    // Also runs after an error, when the list may hold ranges copied before it.
    if (ranges != nullptr) ranges->Rebuild();
    return result;
}

// A data frame of code 0x13 or 0x16 with at most one frame of data.
u32 SingleDataFrame(AbstractDriver* link, u8 code, u32 size, const u8* data, bool last)
{
    if ((size != 0 && data == nullptr) || size > KindAFrame::DATA_LIMIT) return SetResult(qvlerr::INVALID_ARGUMENT);
    return FRAME.ProcessData(link, code, data, size, last);
}

}  // namespace

u32 BootKilnF::Inquiry(AbstractDriver* link)
{
    return Command(link, 0x00);
}

u32 BootKilnF::BlankCheck(AbstractDriver* link, u32 start, u32 end)
{
    return RangeCommand(link, 0x10, start, end);
}

u32 BootKilnF::Erase(AbstractDriver* link, u32 address)
{
    u8 data[4];
    PutDword(data, address);
    return Command(link, 0x12, data, 4);
}

u32 BootKilnF::WriteCommand(AbstractDriver* link, u32 start, u32 end)
{
    return RangeCommand(link, 0x13, start, end);
}

// Erased stretches may arrive as blank notices; they fill the buffer with 0xFF and are missing
// from ranges, so a caller can tell them from data that happens to be 0xFF.
u32 BootKilnF::ReadEX(AbstractDriver* link, u32 start, u32 end, u32 unit, u8* buffer, AddressRange& ranges)
{
    return ReadFrames(link, 0x14, start, end, unit, buffer, &ranges);
}

// Passing no range list turns off the blank-notice handling, so answers are taken as plain data.
u32 BootKilnF::Read(AbstractDriver* link, u32 start, u32 end, u8* buffer, u32 unit)
{
    return ReadFrames(link, 0x15, start, end, unit, buffer, nullptr);
}

u32 BootKilnF::VerifyCommand(AbstractDriver* link, u32 start, u32 end)
{
    return RangeCommand(link, 0x16, start, end);
}

// The return value is the status; the CRC goes to result, which stays untouched when the exchange
// fails.
u32 BootKilnF::CheckCRC(AbstractDriver* link, u32* result, u32 start, u32 end)
{
    u8 data[8];
    PutDword(data, start);
    PutDword(data + 4, end);
    u8 answer[4];
    const u32 code = CommandWithAnswer(link, 0x18, data, 8, answer, 4);
    if (code == 0) *result = UtilityKilnF::ByteToDword(answer);
    return code;
}

u32 BootKilnF::ClearConfig(AbstractDriver* link)
{
    return Command(link, 0x1C);
}

u32 BootKilnF::SetProtection(AbstractDriver* link, u8 value)
{
    return Command(link, 0x20, &value, 1);
}

u32 BootKilnF::GetProtection(AbstractDriver* link, u8* value)
{
    return CommandWithAnswer(link, 0x21, nullptr, 0, value, 1);
}

u32 BootKilnF::SetLockBit(AbstractDriver* link, const u8* code)
{
    return Command(link, 0x22, code, BIT_MAP_LENGTH);
}

u32 BootKilnF::GetLockBit(AbstractDriver* link, u8* code)
{
    return CommandWithAnswer(link, 0x23, nullptr, 0, code, BIT_MAP_LENGTH);
}

// The request is 17 bytes: the bank index, then the 16 bytes of that bank. Null is refused here
// because memcpy reads data before a frame is built.
u32 BootKilnF::SetOptionByte_KPX(AbstractDriver* link, u8 index, const u8* data)
{
    if (data == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
    u8 request[1 + OPTION_BANK_LENGTH];
    request[0] = index;
    std::memcpy(request + 1, data, OPTION_BANK_LENGTH);
    return Command(link, 0x26, request, sizeof(request));
}

// The 0xFF fill comes first, so whatever a failed exchange leaves unwritten reads as 0xFF.
u32 BootKilnF::GetOptionByte_KPX(AbstractDriver* link, u8 index, u8* out)
{
    std::memset(out, 0xFF, OPTION_BANK_LENGTH);
    return CommandWithAnswer(link, 0x27, &index, 1, out, OPTION_BANK_LENGTH);
}

// Without kpx the 32 bytes go in one command. KPX devices take them as banks 0 and 1 of 16 bytes;
// if bank 1 fails, bank 0 has already been sent and is not undone.
u32 BootKilnF::SetOptionByte(AbstractDriver* link, const u8* data, bool kpx)
{
    if (!kpx) return Command(link, 0x26, data, OPTION_BYTE_LENGTH);
    if (data == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
    const u32 result = SetOptionByte_KPX(link, 0, data);
    if (result != 0) return result;
    return SetOptionByte_KPX(link, 1, data + OPTION_BANK_LENGTH);
}

u32 BootKilnF::GetOptionByte(AbstractDriver* link, u8* out, bool kpx)
{
    std::memset(out, 0xFF, OPTION_BYTE_LENGTH);
    if (!kpx) return CommandWithAnswer(link, 0x27, nullptr, 0, out, OPTION_BYTE_LENGTH);
    const u32 result = GetOptionByte_KPX(link, 0, out);
    if (result != 0) return result;
    return GetOptionByte_KPX(link, 1, out + OPTION_BANK_LENGTH);
}

// The two flags choose the commands. Without kpx, four ICU-S bytes from offset 4 are sent, or else
// SetICUM takes its settings from offsets 1 to 19. With kpx, the first half goes as ICU-S bytes or
// as bank 2, and the second half follows as bank 3.
u32 BootKilnF::SetOptionByteEx(AbstractDriver* link, const u8* data, bool kpx, bool icuS)
{
    if (data == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
    if (!kpx) return icuS ? SetICUSOptionByte(link, data + 4) : SetICUM(link, data);
    const u32 result = icuS ? SetICUSOptionByte(link, data + 4) : SetOptionByte_KPX(link, 2, data);
    if (result != 0) return result;
    return SetOptionByte_KPX(link, 3, data + OPTION_BANK_LENGTH);
}

// Mirrors SetOptionByteEx except when both flags are false: then no command is sent, and the call
// returns success with 32 bytes of 0xFF. With icuS, four bytes land at out + 4 and the rest of the
// first half stays 0xFF.
u32 BootKilnF::GetOptionByteEx(AbstractDriver* link, u8* out, bool kpx, bool icuS)
{
    std::memset(out, 0xFF, OPTION_BYTE_LENGTH);
    if (!kpx) return icuS ? GetICUSOptionByte(link, out + 4) : SetResult(0);
    const u32 result = icuS ? GetICUSOptionByte(link, out + 4) : GetOptionByte_KPX(link, 2, out);
    if (result != 0) return result;
    return GetOptionByte_KPX(link, 3, out + OPTION_BANK_LENGTH);
}

u32 BootKilnF::SetSerialProgrammingID(AbstractDriver* link, const u8* data, bool isLong)
{
    // A named local, so it lives until the command below has returned; an unnamed temporary would
    // be destroyed before the frame is sent.
    SecretExchange secret(link);
    return Command(link, 0x28, data, isLong ? SERIAL_ID_LONG : ID_SHORT);
}

u32 BootKilnF::DisableSerialProgramming(AbstractDriver* link)
{
    return Command(link, 0x29);
}

u32 BootKilnF::SetIDCode(AbstractDriver* link, const u8* data, bool isLong)
{
    SecretExchange secret(link);
    return Command(link, 0x2A, data, isLong ? SERIAL_ID_LONG : ID_SHORT);
}

u32 BootKilnF::GetIDCode(AbstractDriver* link, u8* out, bool isLong)
{
    SecretExchange secret(link);
    return CommandWithAnswer(link, 0x2B, nullptr, 0, out, isLong ? SERIAL_ID_LONG : ID_SHORT);
}

// Accepts 0x00, 0x55 and 0xFF. Another value is reported as an unrecognized response together with
// the byte, and out is left unchanged.
u32 BootKilnF::GetIDAuth(AbstractDriver* link, u8* out)
{
    u8 value;
    const u32 result = CommandWithAnswer(link, 0x2C, nullptr, 0, &value, 1);
    if (result != 0) return result;
    if (value != ID_AUTH_REQUIRED && value != 0x55 && value != 0xFF) {
        return SetResultU8(qvlerr::UNRECOGNIZED_RESPONSE, value);
    }
    *out = value;
    return 0;
}

u32 BootKilnF::SetOTP(AbstractDriver* link, const u8* code)
{
    return Command(link, 0x2D, code, BIT_MAP_LENGTH);
}

u32 BootKilnF::GetOTP(AbstractDriver* link, u8* code)
{
    return CommandWithAnswer(link, 0x2E, nullptr, 0, code, BIT_MAP_LENGTH);
}

// isLong means 32 bytes in this command, not the 96 used to set or read the ID.
u32 BootKilnF::CheckIDAuth(AbstractDriver* link, const u8* data, bool isLong)
{
    SecretExchange secret(link);
    return Command(link, 0x30, data, isLong ? AUTH_ID_LONG : ID_SHORT);
}

u32 BootKilnF::SetFrequency(AbstractDriver* link, FreqSetInfo* out, u32 inputClock, u32 systemClock)
{
    u8 data[8];
    PutDword(data, inputClock);
    PutDword(data + 4, systemClock);
    u8 answer[8];
    const u32 result = CommandWithAnswer(link, 0x32, data, 8, answer, 8);
    if (result == 0) {
        out->systemClock = UtilityKilnF::ByteToDword(answer);
        out->peripheralClock = UtilityKilnF::ByteToDword(answer + 4);
    }
    return result;
}

u32 BootKilnF::SetBaudrate(AbstractDriver* link, u32 rate)
{
    u8 data[4];
    PutDword(data, rate);
    return Command(link, 0x34, data, 4);
}

u32 BootKilnF::NoticeEndian(AbstractDriver* link, u8 value)
{
    return Command(link, 0x36, &value, 1);
}

// The 24-byte answer is eight type bytes followed by four 32-bit clocks. Both records stay as they
// were if the exchange fails.
u32 BootKilnF::GetDeviceType(AbstractDriver* link, TypeCode* type, FreqRangeInfo* ranges)
{
    u8 answer[24];
    const u32 result = CommandWithAnswer(link, 0x38, nullptr, 0, answer, sizeof(answer));
    if (result != 0) return result;
    std::memcpy(type->bytes, answer, TYPE_CODE_LENGTH);
    // The wire gives the input clock first; the record holds the system clock first.
    ranges->inputMax = UtilityKilnF::ByteToDword(answer + 8);
    ranges->inputMin = UtilityKilnF::ByteToDword(answer + 12);
    ranges->systemMax = UtilityKilnF::ByteToDword(answer + 16);
    ranges->systemMin = UtilityKilnF::ByteToDword(answer + 20);
    return 0;
}

// The answer lands in a local buffer, so out changes on success alone. A short signature of 58
// bytes leaves bytes 58 to 71 at 0xFF.
u32 BootKilnF::GetSignature(AbstractDriver* link, Signature* out, bool isLong)
{
    const u32 length = isLong ? SIGNATURE_LONG : SIGNATURE_SHORT;
    u8 answer[SIGNATURE_LONG];
    const u32 result = CommandWithAnswer(link, 0x3A, nullptr, 0, answer, length);
    if (result != 0) return result;
    std::memset(out->bytes, 0xFF, sizeof(out->bytes));
    std::memcpy(out->bytes, answer, length);
    out->length = length;
    return 0;
}

u32 BootKilnF::GetVersion(AbstractDriver* link, u8* out)
{
    return CommandWithAnswer(link, 0x3C, nullptr, 0, out, 3);
}

u32 BootKilnF::SetOFS(AbstractDriver* link, const u8* data)
{
    return Command(link, 0x48, data, OFS_LENGTH);
}

u32 BootKilnF::GetOFS(AbstractDriver* link, u8* out)
{
    return CommandWithAnswer(link, 0x49, nullptr, 0, out, OFS_LENGTH);
}

u32 BootKilnF::SetEndian(AbstractDriver* link, u8 value)
{
    return Command(link, 0x4A, &value, 1);
}

u32 BootKilnF::GetEndian(AbstractDriver* link, u8* out)
{
    return CommandWithAnswer(link, 0x4B, nullptr, 0, out, 1);
}

u32 BootKilnF::CheckSum(AbstractDriver* link, u32* result, u8 selector)
{
    u8 answer[4];
    const u32 code = CommandWithAnswer(link, 0x4D, &selector, 1, answer, 4);
    if (code == 0) *result = UtilityKilnF::ByteToDword(answer);
    return code;
}

u32 BootKilnF::SetTMemory(AbstractDriver* link, const u8* data)
{
    return Command(link, 0x4E, data, 4);
}

// Unpacks 13 bytes: the enable byte at 0, the setting at 1 to 4, start at 5 and end at 9. The
// setting is copied without conversion.
u32 BootKilnF::GetTMemory(AbstractDriver* link, TMData* out)
{
    u8 answer[13];
    const u32 result = CommandWithAnswer(link, 0x4F, nullptr, 0, answer, sizeof(answer));
    if (result != 0) return result;
    out->enable = answer[0];
    std::memcpy(out->setting, answer + 1, 4);
    out->start = UtilityKilnF::ByteToDword(answer + 5);
    out->end = UtilityKilnF::ByteToDword(answer + 9);
    return 0;
}

u32 BootKilnF::AreaErase(AbstractDriver* link, u8 selector)
{
    return Command(link, 0x50, &selector, 1);
}

// The range is announced and its bytes follow under the same code 0x51. A full 32-bit range counts
// as 0x100000000 bytes in the 64-bit check, so it is refused instead of wrapping to 0.
u32 BootKilnF::WriteConfig_ORV(AbstractDriver* link, u32 start, u32 end, const u8* data)
{
    // The data travels in a single data frame.
    if (data == nullptr || end < start || u64{end} - start + 1 > KindAFrame::DATA_LIMIT) {
        return SetResult(qvlerr::INVALID_ARGUMENT);
    }
    const u32 result = RangeCommand(link, 0x51, start, end);
    if (result != 0) return result;
    return FRAME.ProcessData(link, 0x51, data, end - start + 1, true);
}

u32 BootKilnF::ReadConfig_ORV(AbstractDriver* link, u32 start, u32 end, u8* buffer)
{
    return ReadFrames(link, 0x52, start, end, 4, buffer, nullptr);
}

u32 BootKilnF::GetAreaNum(AbstractDriver* link, u8* out)
{
    return CommandWithAnswer(link, 0x53, nullptr, 0, out, 1);
}

u32 BootKilnF::GetAreaInfo(AbstractDriver* link, u8 index, AreaInfo* out)
{
    u8 answer[17];
    const u32 result = CommandWithAnswer(link, 0x54, &index, 1, answer, sizeof(answer));
    if (result != 0) return result;
    out->kind = answer[0];
    out->start = UtilityKilnF::ByteToDword(answer + 1);
    out->end = UtilityKilnF::ByteToDword(answer + 5);
    out->eraseUnit = UtilityKilnF::ByteToDword(answer + 9);
    out->writeUnit = UtilityKilnF::ByteToDword(answer + 13);
    return 0;
}

u32 BootKilnF::SetOCDE(AbstractDriver* link)
{
    return Command(link, 0x56);
}

// The device's byte is inverted: 0 means enabled. The flag is also false after an error, so check
// the result before using it.
u32 BootKilnF::GetOCDE(AbstractDriver* link, bool* enabled)
{
    *enabled = false;
    u8 value;
    const u32 result = CommandWithAnswer(link, 0x57, nullptr, 0, &value, 1);
    if (result == 0) *enabled = value == 0;
    return result;
}

u32 BootKilnF::SetICUSOptionByte(AbstractDriver* link, const u8* data)
{
    return Command(link, 0x6E, data, 4);
}

u32 BootKilnF::GetICUSOptionByte(AbstractDriver* link, u8* out)
{
    return CommandWithAnswer(link, 0x6F, nullptr, 0, out, 4);
}

u32 BootKilnF::ValidateICU_S(AbstractDriver* link)
{
    return Command(link, 0x70);
}

// Finds which of two mode values the device takes. 0xFF is tried first; a DEVICE_VERIFY result
// leads to one more try with 0x00, while other errors end the call. accepted is set on success
// alone, to the value sent last.
u32 BootKilnF::CheckICUMode(AbstractDriver* link, u8* accepted)
{
    u8 value = 0xFF;
    u32 result = Command(link, 0x71, &value, 1);
    if (result == qvlerr::DEVICE_VERIFY) {
        value = 0x00;
        result = Command(link, 0x71, &value, 1);
    }
    if (result == 0) *accepted = value;
    return result;
}

// Rearranges a block of at least 20 bytes into two commands: bytes 16 to 19 go first with 0x75,
// then 0x74 carries 15 bytes built from bytes 1 to 15. If the second fails, the first has already
// been sent.
u32 BootKilnF::SetICUM(AbstractDriver* link, const u8* data)
{
    if (data == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
    u32 result = Command(link, 0x75, data + 16, 4);
    if (result != 0) return result;
    // Reduces a setting byte to 0xFF or 0x00 by its high four bits: 0xF3 gives 0xFF, 0x7F gives
    // 0x00.
    auto flag = [](u8 byte) -> u8 { return (byte >> 4) == 0xF ? 0xFF : 0x00; };
    u8 request[15];
    request[0] = flag(data[3]);
    std::memcpy(request + 1, data + 8, 8);
    std::memcpy(request + 9, data + 4, 4);
    request[13] = flag(data[2]);
    request[14] = flag(data[1]);
    return Command(link, 0x74, request, sizeof(request));
}

u32 BootKilnF::CheckPassword(AbstractDriver* link, u8 kind, const u8* first, const u8* second)
{
    if (first == nullptr || second == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
    u8 request[1 + 2 * PASSWORD_LENGTH];
    request[0] = kind;
    std::memcpy(request + 1, first, PASSWORD_LENGTH);
    std::memcpy(request + 1 + PASSWORD_LENGTH, second, PASSWORD_LENGTH);
    SecretExchange secret(link);
    return Command(link, 0x78, request, sizeof(request));
}

namespace {

// Shared by WriteConfig and VerifyConfig, which differ in the command code alone. The request is
// 20 bytes, the address followed by 16 bytes of data.
u32 ConfigCommand(AbstractDriver* link, u8 code, u32 address, const u8* data)
{
    if (data == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
    u8 request[4 + BootKilnF::CONFIG_LENGTH];
    PutDword(request, address);
    std::memcpy(request + 4, data, BootKilnF::CONFIG_LENGTH);
    return Command(link, code, request, sizeof(request));
}

}  // namespace

u32 BootKilnF::WriteConfig(AbstractDriver* link, u32 address, const u8* data)
{
    return ConfigCommand(link, 0x79, address, data);
}

u32 BootKilnF::VerifyConfig(AbstractDriver* link, u32 address, const u8* data)
{
    return ConfigCommand(link, 0x7A, address, data);
}

// Sizes within one frame take the ordinary exchange. Larger ones are built as a row of frames in
// memory and handed to the driver in one burst, up to WRITE_BURST_LIMIT. Set last on the call that
// finishes the announced range.
u32 BootKilnF::WriteData(AbstractDriver* link, u32 size, const u8* data, bool last)
{
    if (size <= KindAFrame::DATA_LIMIT) return SingleDataFrame(link, 0x13, size, data, last);
    if (size > WRITE_BURST_LIMIT) return SetResult(qvlerr::FATAL);
    if (data == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);

    // 1530 is 255 times 6, room for six bytes of framing on each of 255 frames, in line with the
    // 255 * 1024 bytes of WRITE_BURST_LIMIT.
    std::vector<u8> frames(u64{size} + 1530);
    u32 total = 0;
    for (u32 done = 0; done < size;) {
        const u32 piece = std::min<u32>(KindAFrame::DATA_LIMIT, size - done);
        const bool final = done + piece == size;
        // The end mark goes on the final piece of a call that has last set; on an earlier piece it
        // would close the transfer with data still to come.
        total += FRAME.CreateDataFrame(0x13, frames.data() + total, data + done, piece, final && last);
        done += piece;
    }
    u8 polling[KindAFrame::FRAME_OVERHEAD];
    FRAME.CreateDataFrame(0x13, polling, nullptr, 0, true);
    u8 answer[KindAFrame::BUFFER_SIZE];
    u32 received = KindAFrame::FRAME_OVERHEAD;
    const u32 result = link->SendRecvBurst(frames.data(), total, answer, &received, BURST_ANSWER_SIZE, polling);
    if (result != 0) return result;
    // A received length of zero is the good case. Otherwise the answer is decoded, so that an
    // error in it becomes the result.
    if (received == 0) return SetResult(0);

    u32 answerLength = 0;
    const u32 check = FRAME.ReceiveAnswer(link, 0x13, answer, received, &answerLength);
    if (check != 0) return check;
    // A normal answer that differs from the expected one means nothing sensible.
    return SetResult(qvlerr::FATAL);
}

// There is no burst here: a size above DATA_LIMIT, which WriteData may accept, is refused with
// INVALID_ARGUMENT, so verify data must be cut into single frames.
u32 BootKilnF::VerifyData(AbstractDriver* link, u32 size, const u8* data, bool last)
{
    return SingleDataFrame(link, 0x16, size, data, last);
}

// Ends an open write or verify with an empty frame whose code has the top bit set: 0x13 becomes
// 0x93, 0x16 becomes 0x96. The outcome of that frame is dropped, so the call reports success even
// when the exchange fails.
u32 BootKilnF::AbortSendData(AbstractDriver* link, bool write)
{
    FRAME.ProcessData(link, write ? 0x93 : 0x96, nullptr, 0, true);
    return SetResult(0);
}

// The larger size lets WriteData use its burst path with TOOL_VESKA on a serial interface; other
// links get one frame per call.
u32 BootKilnF::GetWriteDataSize(AbstractDriver* link)
{
    const u32 interface = link->GetInterfaceType();
    if (link->GetType() == TOOL_VESKA && (interface == INTERFACE_SERIAL_ECHO || interface == INTERFACE_SERIAL)) return VESKA_WRITE_SIZE;
    return KindAFrame::DATA_LIMIT;
}
