/*
 * Plays both ends of a bridged serial line as one state machine that moves forward with the bytes
 * the host feeds in. Feed and Tick pass through to soc until the last command soc recorded is
 * BLE_BRIDGE; from then on nothing leads back to soc. After that, Feed collects bytes in in_ and
 * runs Step until it lacks input, so the host may cut or join its messages at any point. Both
 * calls hold one mutex, because they share the stage and the input buffer.
 */
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "api/core/Types.h"
#include "sim/MrlUartSim.h"

namespace sim {

// An LYX3Q7 device on its serial port whose boot loader, told to bridge,
// hands the line to its Bluetooth LE companion chip, from the device side:
// the companion's boot ROM announces itself with STX and takes a program
// (SOH, 16-bit length, ACK, the bytes, their XOR, the host's ACK); that
// program then answers frames of a big-endian body length, the body's
// CRC-32 (big-endian) and the body (action code, fields big-endian) over
// the companion's OTP store.
class MrlBridgeSim {
public:
    static constexpr u8 STX = 0x02, SOH = 0x01, ACK = 0x06;
    static constexpr u8 BLE_BRIDGE = 0x20;
    static constexpr u8 ANSWER_DATA = 0x82, ANSWER_DONE = 0x83, ANSWER_ERROR = 0x84;
    inline static const std::string VERSION = "corvane stand-in 1.2";

    std::vector<u8> Tick()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stage_ == Stage::Soc) return soc.Tick();
        // The announcement repeats on each tick while no input waits, so a host that starts
        // listening late still sees it; a part-received header silences it.
        return stage_ == Stage::Rom && in_.empty() ? std::vector<u8>{STX} : std::vector<u8>{};
    }

    std::vector<u8> Feed(const std::vector<u8>& chunk)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stage_ == Stage::Soc) {
            std::vector<u8> out = soc.Feed(chunk);
            // The stage changes after soc has answered, so the host still gets that answer. Bytes
            // behind the bridge command in the same chunk have already gone to soc, not to the
            // companion.
            if (!soc.commands.empty() && soc.commands.back() == BLE_BRIDGE) stage_ = Stage::Rom;
            return out;
        }
        in_.insert(in_.end(), chunk.begin(), chunk.end());
        std::vector<u8> out;
        while (Step(out)) {
        }
        return out;
    }

    MrlUartSim soc{0x100000, false};
    std::vector<u8> firmware;  // the program the companion's boot ROM took
    std::map<u32, u8> otp;
    std::vector<u8> actions;

private:
    // Normal order is left to right; RomAck falls back to Rom when the host does not confirm the
    // checksum.
    enum class Stage { Soc, Rom, RomCode, RomAck, Frames };

    // Bitwise reflected CRC-32 with inverted start and end values; the ASCII digits 123456789 give
    // 0xCBF43926.
    static u32 Crc32(const u8* bytes, size_t n)
    {
        u32 crc = 0xFFFFFFFF;
        for (size_t i = 0; i < n; ++i) {
            crc ^= bytes[i];
            for (int b = 0; b < 8; ++b) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
        }
        return ~crc;
    }

    static u32 Be(const std::vector<u8>& b, size_t at, int n)
    {
        u32 v = 0;
        for (int i = 0; i < n; ++i) v = v << 8 | b[at + static_cast<size_t>(i)];
        return v;
    }

    // The caller must have checked that n bytes are waiting.
    std::vector<u8> Take(size_t n)
    {
        std::vector<u8> bytes(in_.begin(), in_.begin() + static_cast<long>(n));
        in_.erase(in_.begin(), in_.begin() + static_cast<long>(n));
        return bytes;
    }

    static void Reply(std::vector<u8>& out, u8 answer, const std::vector<u8>& bytes = {})
    {
        std::vector<u8> body{answer};
        body.insert(body.end(), bytes.begin(), bytes.end());
        const u32 crc = Crc32(body.data(), body.size());
        const u16 n = static_cast<u16>(body.size());
        out.insert(out.end(), {static_cast<u8>(n >> 8), static_cast<u8>(n), static_cast<u8>(crc >> 24),
                               static_cast<u8>(crc >> 16), static_cast<u8>(crc >> 8), static_cast<u8>(crc)});
        out.insert(out.end(), body.begin(), body.end());
    }

    // Returns true when it consumed input or moved to another stage, so Feed calls again, and
    // false when the current stage needs more bytes.
    bool Step(std::vector<u8>& out)
    {
        switch (stage_) {
        case Stage::Soc: return false;
        case Stage::Rom: {
            if (in_.size() < 3) return false;
            // Drops one byte at a time until SOH leads, which lets the host send noise before the
            // header.
            if (in_[0] != SOH) {
                in_.erase(in_.begin());
                return true;
            }
            const std::vector<u8> h = Take(3);
            // Low byte first, unlike the frames later: 01 34 12 announces 0x1234 bytes.
            expected_ = h[1] | h[2] << 8;
            out.push_back(ACK);
            stage_ = Stage::RomCode;
            return true;
        }
        case Stage::RomCode: {
            if (in_.size() < expected_) return false;
            firmware = Take(expected_);
            // For the bytes 12 34 56 (hex) the XOR is 0x70; an empty program gives 0.
            u8 sum = 0;
            for (u8 b : firmware) sum ^= b;
            out.push_back(sum);
            stage_ = Stage::RomAck;
            return true;
        }
        case Stage::RomAck: {
            if (in_.empty()) return false;
            stage_ = Take(1)[0] == ACK ? Stage::Frames : Stage::Rom;
            return true;
        }
        case Stage::Frames: {
            if (in_.size() < 6) return false;
            // An OTP read has a 7-byte body, so its length field is 00 07 and the whole frame
            // takes 13 bytes.
            const size_t n = in_[0] << 8 | in_[1];
            if (in_.size() < 6 + n) return false;
            const std::vector<u8> head = Take(6);
            const std::vector<u8> body = Take(n);
            // The frame is already taken out of in_ here, so after a bad CRC the next frame starts
            // cleanly. Refusing n == 0 also lets Execute read body[0].
            if (n == 0 || Be(head, 2, 4) != Crc32(body.data(), n)) {
                Reply(out, ANSWER_ERROR);
                return true;
            }
            Execute(out, body);
            return true;
        }
        }
        return false;
    }

    void Execute(std::vector<u8>& out, const std::vector<u8>& body)
    {
        actions.push_back(body[0]);
        switch (body[0]) {
        case 0x10: return Reply(out, ANSWER_DATA, std::vector<u8>(VERSION.begin(), VERSION.end()));
        case 0x80: {  // OTP read: address, count
            if (body.size() < 7) return Reply(out, ANSWER_ERROR);
            const u32 address = Be(body, 1, 4), count = Be(body, 5, 2);
            std::vector<u8> bytes;
            for (u32 i = 0; i < count; ++i) {
                auto it = otp.find(address + i);
                // Unwritten addresses read as 0xFF, and find keeps a read from adding entries to
                // otp.
                bytes.push_back(it == otp.end() ? 0xFF : it->second);
            }
            return Reply(out, ANSWER_DATA, bytes);
        }
        case 0x81: {  // OTP write: address, count, bytes
            // The count must match the bytes that follow exactly: with count 4 the body has 11
            // bytes. On a mismatch nothing is stored.
            if (body.size() < 7 || body.size() != 7 + Be(body, 5, 2)) return Reply(out, ANSWER_ERROR);
            const u32 address = Be(body, 1, 4);
            for (size_t i = 7; i < body.size(); ++i) otp[address + static_cast<u32>(i - 7)] = body[i];
            return Reply(out, ANSWER_DONE);
        }
        default: return Reply(out, ANSWER_ERROR);
        }
    }

    std::mutex mutex_;
    Stage stage_ = Stage::Soc;
    std::vector<u8> in_;
    size_t expected_ = 0;
};

}  // namespace sim
