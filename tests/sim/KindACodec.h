#pragma once

#include <optional>
#include <vector>

#include "api/core/Types.h"

// The device's view of the framed boot protocol: it cuts frames from the
// incoming byte stream and builds the answers the device sends back.
namespace sim {

struct KindAFrameIn {
    bool data;  // 0x81 data frame, else 0x01 command frame
    u8 command;
    std::vector<u8> payload;
    bool sumOk;
    u8 end;
};

inline u8 TwosComplementSum(const std::vector<u8>& bytes, size_t from, size_t to)
{
    u32 sum = 0;
    for (size_t i = from; i < to; ++i) sum += bytes[i];
    return static_cast<u8>(0x100 - (sum & 0xFF));
}

// Takes one complete frame off the front of the stream, if there is one.
inline std::optional<KindAFrameIn> TakeKindAFrame(std::vector<u8>& stream)
{
    while (!stream.empty() && stream[0] != 0x01 && stream[0] != 0x81) stream.erase(stream.begin());
    if (stream.size() < 3) return std::nullopt;
    const size_t l = (size_t{stream[1]} << 8) | stream[2];
    const size_t total = l + 5;
    if (l == 0 || stream.size() < total) return std::nullopt;
    KindAFrameIn frame;
    frame.data = stream[0] == 0x81;
    frame.command = stream[3];
    frame.payload.assign(stream.begin() + 4, stream.begin() + 3 + l);
    frame.sumOk = TwosComplementSum(stream, 1, 3 + l) == stream[3 + l];
    frame.end = stream[4 + l];
    stream.erase(stream.begin(), stream.begin() + total);
    return frame;
}

// 81 LL LL code payload sum end
inline std::vector<u8> KindAAnswer(u8 code, const std::vector<u8>& payload, u8 end = 0x03)
{
    const size_t l = payload.size() + 1;
    std::vector<u8> out = {0x81, static_cast<u8>(l >> 8), static_cast<u8>(l), code};
    out.insert(out.end(), payload.begin(), payload.end());
    out.push_back(TwosComplementSum(out, 1, out.size()));
    out.push_back(end);
    return out;
}

inline std::vector<u8> KindAError(u8 command, u8 status)
{
    return KindAAnswer(static_cast<u8>(command | 0x80), {status});
}

inline u32 BigEndian(const std::vector<u8>& bytes, size_t at)
{
    return (u32{bytes[at]} << 24) | (u32{bytes[at + 1]} << 16) | (u32{bytes[at + 2]} << 8) | bytes[at + 3];
}

inline void PutBigEndian(std::vector<u8>& out, u32 value)
{
    out.push_back(static_cast<u8>(value >> 24));
    out.push_back(static_cast<u8>(value >> 16));
    out.push_back(static_cast<u8>(value >> 8));
    out.push_back(static_cast<u8>(value));
}

}  // namespace sim
