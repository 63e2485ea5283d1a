#pragma once

#include <map>
#include <vector>

#include "api/core/Types.h"

namespace sim {

// A low-power PYK device of the single-byte boot protocol, from the device's
// side: it answers the mode byte with 0x06 (0x36 with a data flash), then
// takes bare command bytes. 0x53/0x54 give the code-/data-flash size byte e
// (size (e + 1) x 256) and, after the host's 0x06, the CRC-16/XMODEM of the
// area, low byte first, taken over its 32-bit words from the highest byte
// down as the device stores them; 0x60/0x63 erase the area and program it from groups
// of four bytes, each acknowledged, with one more 0x06 after the last group.
class PykLpSim {
public:
    using Bytes = std::vector<u8>;

    u8 modeAnswer = 0x06;
    u8 codeSizeByte = 0x3F;  // 16 KiB
    u8 dataSizeByte = 0x07;  // 2 KiB at 0x9000
    bool silent = false;
    std::map<u8, u8> statusFor;  // a status for a command byte instead of 0x06
    int nackGroup = -1;          // the group (counted from 0) answered 0x1C

    std::map<u32, u8> memory;
    std::vector<u8> commands;
    int modeByte = -1;
    u32 groups = 0;

    static constexpr u32 DATA_START = 0x9000;

    Bytes Feed(const Bytes& chunk)
    {
        Bytes out;
        for (u8 b : chunk) Take(b, out);
        return out;
    }

    u8 Read(u32 address) const
    {
        auto it = memory.find(address);
        return it == memory.end() ? 0xFF : it->second;
    }

    u16 Crc(bool code) const
    {
        u16 crc = 0;
        const u32 start = code ? 0 : DATA_START;
        for (u32 i = 0; i < Size(code); ++i) {
            const u32 a = start + (i & ~3u) + 3 - (i & 3u);
            crc ^= static_cast<u16>(Read(a) << 8);
            for (int i = 0; i < 8; ++i) crc = static_cast<u16>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        }
        return crc;
    }

    u32 Size(bool code) const { return (u32{code ? codeSizeByte : dataSizeByte} + 1) * 256; }

private:
    enum class State { Mode, Command, HostAck, Program };

    void Take(u8 b, Bytes& out)
    {
        if (silent) return;
        switch (state_) {
        case State::Mode:
            modeByte = b;
            out.push_back(modeAnswer);
            state_ = State::Command;
            return;
        case State::Command: {
            commands.push_back(b);
            const bool known = b == 0x53 || b == 0x54 || b == 0x60 || b == 0x63;
            auto forced = statusFor.find(b);
            const u8 status = forced != statusFor.end() ? forced->second : known ? u8{0x06} : u8{0x04};
            command_ = b;
            code_ = b == 0x53 || b == 0x60;
            out.push_back(status);
            out.push_back(code_ ? codeSizeByte : dataSizeByte);
            if (status == 0x06) state_ = State::HostAck;
            return;
        }
        case State::HostAck:
            if (b != 0x06) {
                state_ = State::Command;
                return;
            }
            out.push_back(0x06);
            if (command_ == 0x53 || command_ == 0x54) {
                const u16 crc = Crc(code_);
                out.push_back(static_cast<u8>(crc));
                out.push_back(static_cast<u8>(crc >> 8));
                state_ = State::Command;
                return;
            }
            base_ = code_ ? 0 : DATA_START;
            for (u32 a = base_; a < base_ + Size(code_); ++a) memory.erase(a);
            offset_ = 0;
            group_.clear();
            state_ = State::Program;
            return;
        case State::Program:
            group_.push_back(b);
            if (group_.size() < 4) return;
            for (u8 v : group_) {
                if (v != 0xFF) memory[base_ + offset_] = v;
                ++offset_;
            }
            group_.clear();
            out.push_back(static_cast<int>(groups++) == nackGroup ? u8{0x1C} : u8{0x06});
            if (offset_ >= Size(code_)) {
                out.push_back(0x06);
                state_ = State::Command;
            }
            return;
        }
    }

    State state_ = State::Mode;
    u8 command_ = 0;
    bool code_ = true;
    u32 base_ = 0;
    u32 offset_ = 0;
    Bytes group_;
};

}  // namespace sim
