/*
 * Turns each boot operation into a kind-A frame exchange and decodes the answer, with multi-byte
 * numbers in big-endian order. Writes and reads start with a command that carries the address
 * range; WriteData and ReadData then move the bytes piece by piece. The mode given to ReadCommand
 * must be given to ReadData too, because it selects the command code of both. No state is kept
 * here between calls: the shared FRAME is constant, and the link comes in with each call.
 */
#include "families/zant/BootZant.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "api/core/ApiConstants.h"
#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "families/common/KindAFrame.h"
#include "link/AbstractDriver.h"

namespace {

const KindAFrame FRAME(KINDA_DROV_GEN2);

constexpr u32 VESKA_WRITE_SIZE = 16384;
constexpr u32 BURST_EXPECTED_LENGTH = 15;
constexpr u32 BURST_ANSWER_SIZE = 1030;

void PutBE32(u8* out, u32 value)
{
    out[0] = static_cast<u8>(value >> 24);
    out[1] = static_cast<u8>(value >> 16);
    out[2] = static_cast<u8>(value >> 8);
    out[3] = static_cast<u8>(value);
}

u32 GetBE32(const u8* in)
{
    // Widening to u32 first keeps a top byte of 0x80 or more from being shifted into an int's sign
    // bit.
    return (u32{in[0]} << 24) | (u32{in[1]} << 16) | (u32{in[2]} << 8) | in[3];
}

u32 AddressCommand(AbstractDriver* link, u8 command, u32 start, u32 end)
{
    u8 data[8];
    PutBE32(data, start);
    PutBE32(data + 4, end);
    return FRAME.ProcessCommand(link, command, data, sizeof(data));
}

// The answer of a data frame that the device took as it should: a data
// frame of the write command with nine zero bytes.
u32 ExpectedWriteAnswer(u8* out)
{
    const u8 zeros[9] = {};
    return FRAME.CreateDataFrame(0x13, out, zeros, sizeof(zeros));
}

}  // namespace

u32 BootZant::Inquiry(AbstractDriver* link)
{
    return FRAME.ProcessCommand(link, 0x00, nullptr, 0);
}

u32 BootZant::SetFrequency(AbstractDriver* link, u32 input, u32 cpu, FreqSetInfo* info)
{
    u8 data[8];
    PutBE32(data, input);
    PutBE32(data + 4, cpu);
    u8 answer[8];
    const u32 result = FRAME.ProcessCommand(link, 0x32, data, sizeof(data), answer, sizeof(answer));
    if (result != 0) return result;
    info->cpuClock = GetBE32(answer);
    info->peripheralClock = GetBE32(answer + 4);
    return 0;
}

u32 BootZant::SetBaudrate(AbstractDriver* link, u32 rate)
{
    u8 data[4];
    PutBE32(data, rate);
    return FRAME.ProcessCommand(link, 0x34, data, sizeof(data));
}

u32 BootZant::GetSignature(AbstractDriver* link, ZantSignature* signature)
{
    // The struct is packed to 25 bytes, 5 x 4 + 2 + 3, so its size is also the answer's length.
    // Its numbers are still decoded one by one because of their byte order on the wire.
    u8 answer[sizeof(ZantSignature)];
    const u32 result = FRAME.ProcessCommand(link, 0x3A, nullptr, 0, answer, sizeof(answer));
    if (result != 0) return result;
    signature->inputMax = GetBE32(answer);
    signature->inputMin = GetBE32(answer + 4);
    signature->cpuMax = GetBE32(answer + 8);
    signature->cpuMin = GetBE32(answer + 12);
    signature->peripheralMax = GetBE32(answer + 16);
    signature->areaCount = answer[20];
    signature->deviceTypeCode = answer[21];
    std::memcpy(signature->version, answer + 22, 3);
    return 0;
}

u32 BootZant::Erase(AbstractDriver* link, u32 start, u32 end)
{
    return AddressCommand(link, 0x12, start, end);
}

u32 BootZant::WriteCommand(AbstractDriver* link, u32 start, u32 end)
{
    return AddressCommand(link, 0x13, start, end);
}

u32 BootZant::GetWriteDataSize(AbstractDriver* link)
{
    const u32 interface = link->GetInterfaceType();
    const bool fastInterface = interface == INTERFACE_SERIAL_ECHO || interface == INTERFACE_SERIAL ||
                               interface == INTERFACE_SERIAL_SLOW;
    // The larger piece needs both the VESKA tool and one of the three serial interfaces. At 16384
    // bytes it stays below WRITE_BURST_LIMIT, 261120, so WriteData accepts it.
    return link->GetType() == TOOL_VESKA && fastInterface ? VESKA_WRITE_SIZE : KindAFrame::DATA_LIMIT;
}

u32 BootZant::WriteData(AbstractDriver* link, u32 size, const u8* data)
{
    SetResult(0);
    // Up to DATA_LIMIT bytes go out as one ordinary data frame; larger sizes become several frames
    // sent in one link call.
    if (size <= KindAFrame::DATA_LIMIT) return FRAME.ProcessData(link, 0x13, data, size);
    if (size > WRITE_BURST_LIMIT) return SetResult(qvlerr::FATAL);
    if (data == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);

    // Leaves room for framing: a frame costs 6 bytes beyond its data, as the 15-byte answer around
    // nine bytes shows, and 255 x 6 is 1530.
    std::vector<u8> frames(u64{size} + 1530);
    u32 total = 0;
    for (u32 done = 0; done < size;) {
        const u32 piece = std::min<u32>(KindAFrame::DATA_LIMIT, size - done);
        // The returned frame length moves total on, so the frames lie back to back; the last one
        // may be shorter.
        total += FRAME.CreateDataFrame(0x13, frames.data() + total, data + done, piece);
        done += piece;
    }
    u8 expected[BURST_EXPECTED_LENGTH];
    ExpectedWriteAnswer(expected);
    u8 answer[BURST_ANSWER_SIZE];
    u32 received = BURST_EXPECTED_LENGTH;
    const u32 result = link->SendRecvBurst(frames.data(), total, answer, &received, BURST_ANSWER_SIZE, expected);
    if (result != 0) return result;
    // No bytes handed back counts as success. Anything else is parsed as an answer, so that an
    // error found there is returned rather than the general FATAL.
    if (received == 0) return SetResult(0);
    u32 answerLength = 0;
    const u32 check = FRAME.ReceiveAnswer(link, 0x13, answer, received, &answerLength);
    if (check != 0) return check;
    // A normal answer that is not the expected one means nothing sensible.
    return SetResult(qvlerr::FATAL);
}

u32 BootZant::ReadCommand(AbstractDriver* link, u32 start, u32 end, bool mode)
{
    return AddressCommand(link, mode ? 0x14 : 0x15, start, end);
}

u32 BootZant::ReadData(const ZantFamily& family, AbstractDriver* link, bool mode, u32* count, bool* isData,
                       u8* buffer)
{
    const u8 command = mode ? 0x14 : 0x15;
    u8 frame[KindAFrame::BUFFER_SIZE];
    const u8 zeros[9] = {};
    // A family with its own request code sends one zero byte under it; the others ask under the
    // read command with nine zeros.
    const u32 frameLength = family.readRequestCommand != 0
                                ? FRAME.CreateDataFrame(family.readRequestCommand, frame, zeros, 1)
                                : FRAME.CreateDataFrame(command, frame, zeros, sizeof(zeros));
    u8 answer[KindAFrame::BUFFER_SIZE];
    u32 answerLength = 0;
    // Gen2 asks with a frame of its own code; the answer belongs to the read
    // command, or says how far the read skips.
    const u32 result = FRAME.SendRecvFrame(link, command, frame, frameLength, answer, &answerLength, SKIP_ANSWER);
    if (result != 0) return result;
    if (answer[3] == SKIP_ANSWER) {
        // The skip count takes four data bytes, so a shorter answer is refused before GetBE32
        // reads them.
        if (answerLength < KindAFrame::FRAME_OVERHEAD + 4) return SetResult(qvlerr::RECEIVED_DATA_CORRUPTED);
        *count = GetBE32(answer + 4);
        *isData = false;
        return 0;
    }
    // An answer shorter than the overhead wraps to a huge unsigned value, which the limit check
    // then refuses. The limit also bounds the copy, so buffer needs READ_PIECE_LIMIT bytes.
    const u32 received = answerLength - KindAFrame::FRAME_OVERHEAD;
    if (received > READ_PIECE_LIMIT) return SetResult(qvlerr::RECEIVED_DATA_CORRUPTED);
    if (received != 0) std::memcpy(buffer, answer + 4, received);
    *count = received;
    *isData = true;
    return 0;
}

u32 BootZant::CheckCRC(AbstractDriver* link, u32 start, u32 end, u32* crc)
{
    u8 data[8];
    PutBE32(data, start);
    PutBE32(data + 4, end);
    u8 answer[4];
    const u32 result = FRAME.ProcessCommand(link, 0x18, data, sizeof(data), answer, sizeof(answer));
    if (result == 0) *crc = GetBE32(answer);
    return result;
}

u32 BootZant::CheckIDAuth(AbstractDriver* link, u8 kind, const u8* id)
{
    u8 data[1 + ID_LENGTH];
    data[0] = kind;
    std::memcpy(data + 1, id, ID_LENGTH);
    // The flag covers just this exchange, whose payload is the kind byte and the 32-byte ID. The
    // result is kept in a variable so that the flag is cleared after a failed command too.
    link->SetSecretExchange(true);
    const u32 result = FRAME.ProcessCommand(link, 0x30, data, sizeof(data));
    link->SetSecretExchange(false);
    return result;
}

u32 BootZant::AbortSendData(AbstractDriver* link)
{
    // The outcome of the abort is ignored: the SetResult(0) that follows replaces whatever code
    // the exchange recorded.
    FRAME.ProcessData(link, 0x93, nullptr, 0);
    return SetResult(0);
}

u32 BootZant::GetAreaInfo(AbstractDriver* link, u8 index, ZantAreaInfo* info)
{
    // One kind byte and six 4-byte numbers make 25. Without packing, alignment would make the
    // struct 28 bytes and the expected answer length wrong.
    u8 answer[sizeof(ZantAreaInfo)];
    const u32 result = FRAME.ProcessCommand(link, 0x3B, &index, 1, answer, sizeof(answer));
    if (result != 0) return result;
    info->kind = answer[0];
    info->start = GetBE32(answer + 1);
    info->end = GetBE32(answer + 5);
    info->eraseUnit = GetBE32(answer + 9);
    info->writeUnit = GetBE32(answer + 13);
    info->readUnit = GetBE32(answer + 17);
    info->checksumUnit = GetBE32(answer + 21);
    return 0;
}

u32 BootZant::SVRSetParam(const ZantFamily& family, AbstractDriver* link, const u8* data, u32 size)
{
    if (!family.hasSvr) return SetResult(qvlerr::NOT_SUPPORTED);
    return FRAME.ProcessCommand(link, 0x3C, data, size);
}

u32 BootZant::SVREnable(const ZantFamily& family, AbstractDriver* link)
{
    if (!family.hasSvr) return SetResult(qvlerr::NOT_SUPPORTED);
    return FRAME.ProcessCommand(link, 0x3D, nullptr, 0);
}

u32 BootZant::SWASRecover(AbstractDriver* link)
{
    return FRAME.ProcessCommand(link, 0x1B, nullptr, 0);
}
