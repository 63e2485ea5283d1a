/*
 * Builds the requests of the boot protocol and decodes the answers into plain values. Each
 * exchange goes through the one shared FRAME object, and the multi-byte numbers handled here
 * travel with the highest byte first. Most commands are a single request and answer, but Read runs
 * its own loop because its data comes in several blocks. A write takes two calls: WriteCommand
 * gives the range and WriteData then sends the bytes under the same command code.
 */
#include "families/halcyra/BootHalcyra.h"

#include <cstring>

#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "families/common/KindAFrame.h"
#include "link/AbstractDriver.h"

namespace {

constexpr KindAFrame FRAME(KINDA_HALCYRA);
constexpr u8 NEXT_BLOCK = 0x00;  // the one data byte of the request for the next read block

// Writes the highest byte first whatever the host's byte order: 0x12345678 becomes 12 34 56 78.
void PutWord(u8* out, u32 value)
{
    out[0] = static_cast<u8>(value >> 24);
    out[1] = static_cast<u8>(value >> 16);
    out[2] = static_cast<u8>(value >> 8);
    out[3] = static_cast<u8>(value);
}

u32 Word(const u8* bytes)
{
    // The upper bytes are widened to u32 before the shift; a plain u8 would be promoted to int,
    // where shifting 0x80 by 24 runs into the sign bit.
    return (u32{bytes[0]} << 24) | (u32{bytes[1]} << 16) | (u32{bytes[2]} << 8) | bytes[3];
}

// The data of the commands over a range: first and last address.
struct RangeData {
    // For 0x1000 to 0x1FFF the bytes are 00 00 10 00 00 00 1F FF.
    RangeData(u32 start, u32 end)
    {
        PutWord(bytes, start);
        PutWord(bytes + 4, end);
    }
    u8 bytes[8];
};

u32 RangeCommand(AbstractDriver& link, u8 command, u32 start, u32 end)
{
    const RangeData range(start, end);
    return FRAME.ProcessCommand(&link, command, range.bytes, sizeof range.bytes);
}

// The fields both signature answers begin with.
void ReadSignatureHead(const u8* data, BootHalcyra::Signature* signature)
{
    // Takes bytes 0 to 9 of the answer; what follows differs between the two forms, so each caller
    // decodes the rest.
    signature->clockFrequency = Word(data);
    signature->secondWord = Word(data + 4);
    signature->areaCount = data[8];
    signature->deviceType = data[9];
}

}  // namespace

u32 BootHalcyra::Inquiry(AbstractDriver& link)
{
    return FRAME.ProcessCommand(&link, CMD_INQUIRY, nullptr, 0);
}

u32 BootHalcyra::SetBaudrate(AbstractDriver& link, u32 rate)
{
    u8 data[4];
    PutWord(data, rate);
    return FRAME.ProcessCommand(&link, CMD_BAUDRATE, data, sizeof data);
}

u32 BootHalcyra::GetSignature(AbstractDriver& link, Signature* signature)
{
    u8 data[SIGNATURE_SHORT_SIZE];
    const u32 result = FRAME.ProcessCommand(&link, CMD_SIGNATURE, nullptr, 0, data, sizeof data);
    if (result != 0) return result;
    *signature = Signature{};
    // The short answer has no device name or code, so the structure is reset first and those
    // fields hold no values from an earlier call.
    ReadSignatureHead(data, signature);
    signature->firmwareVersion[0] = data[10];
    signature->firmwareVersion[1] = data[11];
    return 0;
}

u32 BootHalcyra::GetSignature_RISCV(AbstractDriver& link, Signature* signature)
{
    u8 data[SIGNATURE_LONG_SIZE];
    const u32 result = FRAME.ProcessCommand(&link, CMD_SIGNATURE, nullptr, 0, data, sizeof data);
    if (result != 0) return result;
    ReadSignatureHead(data, signature);
    // The version starts at byte 10, the name at 13 and the device code at 29, so the sizes must
    // stay in step with these offsets.
    std::memcpy(signature->firmwareVersion, data + 10, sizeof signature->firmwareVersion);
    std::memcpy(signature->deviceName, data + 13, NAME_SIZE);
    std::memcpy(signature->deviceCode, data + 29, DEVICE_CODE_SIZE);
    return 0;
}

u32 BootHalcyra::Erase(AbstractDriver& link, u32 start, u32 end)
{
    return RangeCommand(link, CMD_ERASE, start, end);
}

u32 BootHalcyra::WriteCommand(AbstractDriver& link, u32 start, u32 end)
{
    return RangeCommand(link, CMD_WRITE, start, end);
}

u32 BootHalcyra::WriteData(AbstractDriver& link, u32 length, const u8* data)
{
    return FRAME.ProcessData(&link, CMD_WRITE, data, length);
}

// Fetches an inclusive range block by block. The first frame carries the range, and each later one
// is a data frame that asks for the next block. If 0x0 to 0x7FF arrives in blocks of 1024 bytes,
// offset goes to 1024, one more request is sent, and at 2048 the loop returns. After a failure the
// buffer may already hold the earlier blocks.
u32 BootHalcyra::Read(AbstractDriver& link, u32 start, u32 end, u8* buffer)
{
    SetResult(0);
    if (end < start || buffer == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
    // 64 bits are needed because the range from 0 to 0xFFFFFFFF holds 0x100000000 bytes, which
    // would become 0 in 32 bits.
    const u64 total = u64{end} - start + 1;
    u8 frame[KindAFrame::BUFFER_SIZE];
    u8 answer[KindAFrame::BUFFER_SIZE];
    const RangeData range(start, end);
    u32 frameLength = FRAME.CreateCommandFrame(CMD_READ, frame, range.bytes, sizeof range.bytes);
    for (u64 offset = 0;;) {
        u32 answerLength = 0;
        const u32 result = FRAME.SendRecvFrame(&link, CMD_READ, frame, frameLength, answer, &answerLength);
        if (result != 0) return result;
        // A block without data would ask for the same block forever, and one
        // beyond the range would overrun the caller's buffer.
        const u32 count = answerLength - KindAFrame::FRAME_OVERHEAD;
        if (count == 0 || count > total - offset) return SetResult(qvlerr::RECEIVED_DATA_CORRUPTED);
        // The block's data starts at byte 4 of the answer frame.
        std::memcpy(buffer + offset, answer + 4, count);
        offset += count;
        // Tested before the next request is built, so nothing more is asked for after the last
        // block.
        if (offset == total) return 0;
        frameLength = FRAME.CreateDataFrame(CMD_READ, frame, &NEXT_BLOCK, 1);
    }
}

u32 BootHalcyra::CheckIDAuth(AbstractDriver& link, const u8* idCode)
{
    // Reads ID_CODE_SIZE bytes from idCode, so the caller must supply that many.
    return FRAME.ProcessCommand(&link, CMD_ID_AUTH, idCode, ID_CODE_SIZE);
}

u32 BootHalcyra::AbortSendData(AbstractDriver& link)
{
    {
        // The outcome of the abort is ignored and not recorded. The inner scope ends the quiet
        // period before the success below is set, so that this one is recorded.
        ResultRecordingOff quiet;
        FRAME.ProcessData(&link, CMD_ABORT, nullptr, 0);
    }
    return SetResult(0);
}

u32 BootHalcyra::GetAreaInfo(AbstractDriver& link, u8 area, AreaInfo* info)
{
    // The fields take bytes 0 to 16 of the answer, and the structure's size sets the length asked
    // for, so a change to AreaInfo also changes this exchange.
    u8 data[sizeof(AreaInfo)];
    const u32 result = FRAME.ProcessCommand(&link, CMD_AREA_INFO, &area, 1, data, sizeof data);
    if (result != 0) return result;
    info->kind = data[0];
    info->startAddress = Word(data + 1);
    info->endAddress = Word(data + 5);
    info->eraseUnit = Word(data + 9);
    info->writeUnit = Word(data + 13);
    return 0;
}

u32 BootHalcyra::CheckCRC(AbstractDriver& link, u32 start, u32 end, u32* crc)
{
    const RangeData range(start, end);
    u8 data[4];
    const u32 result =
        FRAME.ProcessCommand(&link, CMD_CHECK_CRC, range.bytes, sizeof range.bytes, data, sizeof data);
    // On failure crc keeps its old value.
    if (result != 0) return result;
    *crc = Word(data);
    return 0;
}
