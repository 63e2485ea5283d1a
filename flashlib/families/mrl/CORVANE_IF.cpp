/*
 * Speaks to the target over a serial line, first to load the firmware and then to exchange framed
 * actions with it. SendInitialCode does the download with a header, the raw image and an
 * acknowledgement. After that the Create functions build a request body and Frame puts the length
 * and CRC in front, and ProcessCommand sends the result and checks the reply, which has the same
 * layout. No state is kept here between calls.
 */
#include "families/mrl/CORVANE_IF.h"

#include "api/core/Result.h"
#include "api/core/ResultCodes.h"
#include "api/core/Utility.h"
#include "image/Checksum.h"
#include "link/AbstractDriver.h"

namespace {

constexpr u8 SOH = 0x01;
constexpr u8 ACK = 0x06;

void PutBE32(std::vector<u8>& bytes, u32 at, u32 value)
{
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<u8>(value >> (24 - 8 * i));
}

// Length and CRC in front of a body.
std::vector<u8> Frame(const std::vector<u8>& body)
{
    // The head is two length bytes and four CRC bytes, both describing the body alone. A lone
    // action code makes a body of 1, so the head starts 00 01 and the frame has 7 bytes.
    std::vector<u8> frame(CORVANE_IF::HEAD_SIZE);
    frame[0] = static_cast<u8>(body.size() >> 8);
    frame[1] = static_cast<u8>(body.size());
    PutBE32(frame, 2, CORVANE_IF::CalcCRC32L_ISOHDLC(body.data(), static_cast<u32>(body.size())));
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

void AppendBE(std::vector<u8>& bytes, u32 value, int count)
{
    // Highest byte first: 0x1234 with a count of 2 appends 12, then 34.
    for (int i = count - 1; i >= 0; --i) bytes.push_back(static_cast<u8>(value >> (8 * i)));
}

}  // namespace

u32 CORVANE_IF::SendInitialCode(AbstractDriver& link, const std::vector<u8>& image, u8 checksum)
{
    // The header has only two bytes for the size.
    if (image.size() > 0xFFFF) {
        return SetResult(qvlerr::INVALID_SIZE, "The firmware size exceeds the specified maximum size");
    }
    // The size goes low byte first here, unlike in the frames: 0x1234 is sent as 01 34 12.
    const u8 head[3] = {SOH, static_cast<u8>(image.size()), static_cast<u8>(image.size() >> 8)};
    u8 reply = 0;
    if (link.SendRecv(head, sizeof(head), &reply, 1) != 0) {
        return SetResult(qvlerr::TOOL_COMMUNICATION, "Failed to send header");
    }
    if (reply != ACK) return SetResult(qvlerr::PROGRAMMER_UPLOAD, string_Format("Failed to receive ACK (received %02X)", reply));
    if (link.SendRecv(image.data(), static_cast<u32>(image.size()), &reply, 1) != 0) {
        return SetResult(qvlerr::TOOL_COMMUNICATION, "Failed to send firmware");
    }
    // The target answers the image with one checksum byte. The closing ACK is sent only if it
    // equals the caller's value.
    if (reply != checksum) {
        return SetResult(qvlerr::PROGRAMMER_UPLOAD, string_Format("Failed to verify checksum (received %02X)", reply));
    }
    return link.SendRecv(&ACK, 1, nullptr, 0);
}

u32 CORVANE_IF::CalcCRC32L_ISOHDLC(const u8* bytes, u32 length)
{
    Sum_CRC32L crc;
    crc.Initialize();
    crc.Calc(bytes, length);
    return ~crc.value;
}

std::vector<u8> CORVANE_IF::CreatePacketFrame(u8 code, const u8* data, u16 n)
{
    std::vector<u8> body{code};
    // With a count of 0 the range is empty, so a null data pointer is fine and the body is the
    // code alone.
    body.insert(body.end(), data, data + n);
    return Frame(body);
}

std::vector<u8> CORVANE_IF::CreateReadPacketFrame(u8 code, u32 address, u16 count)
{
    std::vector<u8> body{code};
    AppendBE(body, address, 4);
    AppendBE(body, count, 2);
    return Frame(body);
}

std::vector<u8> CORVANE_IF::CreateWritePacketFrame(u8 code, u32 address, u16 n, const u8* data)
{
    // The body is code, four address bytes, two count bytes and the data: 8 data bytes give a body
    // of 15 and a frame of 21.
    std::vector<u8> body{code};
    AppendBE(body, address, 4);
    AppendBE(body, n, 2);
    body.insert(body.end(), data, data + n);
    return Frame(body);
}

u32 CORVANE_IF::ProcessCommand(const FlashSession& session, const std::vector<u8>& frame, u8* answer,
                               std::vector<u8>& reply)
{
    AbstractDriver& link = *session.driver;
    // A reply names no action: one that came late for an earlier action
    // passes its CRC, so it is read off before this action goes out.
    link.BeginRequest();
    link.ClearBuffer();
    u8 head[HEAD_SIZE] = {};
    u32 result = link.SendRecv(frame.data(), static_cast<u32>(frame.size()), head, HEAD_SIZE);
    // Once the request has begun, every failure leaves through ExchangeFailed, so the link learns
    // that this exchange was broken off.
    if (result != 0) return link.ExchangeFailed(result);
    const u32 length = u32{head[0]} << 8 | head[1];
    // The length includes the status byte, so zero would leave no status to read and 1025 is the
    // largest accepted. Checking it first bounds the buffer that the wire can ask for.
    if (length == 0 || length - 1 > MAX_REPLY) return link.ExchangeFailed(SetResult(qvlerr::PROGRAMMER_COMMUNICATION));
    std::vector<u8> body(length);
    result = link.SendRecv(nullptr, 0, body.data(), length);
    if (result != 0) return link.ExchangeFailed(result);
    const u32 crc = u32{head[2]} << 24 | u32{head[3]} << 16 | u32{head[4]} << 8 | head[5];
    if (CalcCRC32L_ISOHDLC(body.data(), length) != crc) {
        return link.ExchangeFailed(SetResult(qvlerr::PROGRAMMER_COMMUNICATION));
    }
    // The outputs are written only after the CRC matched, so a failed exchange leaves the caller's
    // values alone.
    reply.assign(body.begin() + 1, body.end());
    *answer = body[0];
    return SetResult(0);
}

void CORVANE_IF::PaddingTo8ByteAlign(std::vector<u8>& bytes, u8 fill)
{
    // Zero is already a multiple of 8, so the loop alone would leave an empty vector empty.
    if (bytes.empty()) bytes.assign(8, fill);
    while (bytes.size() % 8 != 0) bytes.push_back(fill);
}
