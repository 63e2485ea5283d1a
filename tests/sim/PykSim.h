#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "api/core/Types.h"

namespace sim {

// A PYK device of the framed boot protocol, seen from the device's side of
// the wire: after the mode byte it takes command frames (0x01, LEN, command,
// data, SUM, 0x03) and data frames (0x02, LEN, data, SUM, 0x03 or 0x17) and
// answers each with frames of its own (0x02, LEN, data, SUM, 0x03); every
// number little-endian, addresses three bytes. Status 0x06 acknowledges.
class PykSim {
public:
    using Bytes = std::vector<u8>;

    struct Command {
        u8 code;
        Bytes data;
    };

    // What the device says about itself.
    std::array<u8, 3> deviceCode = {0x10, 0x00, 0x06};
    std::string name = "PYK-A1";
    u32 codeEnd = 0x00FFFF;  // last code-flash address
    u32 dataEnd = 0;         // last data-flash address, 0 without data flash
    std::array<u8, 3> version = {1, 2, 3};
    u8 mhz = 32;
    u32 eraseUnit = 1024;
    bool protectionC = false;  // separate security commands, no internal verify status

    // ID code protection: Reset is refused until the code is given.
    bool idRequired = false;
    Bytes idCode;
    bool authenticated = false;

    // Security of type A: the 8 bytes as sent.
    Bytes securityA = Bytes(8, 0xFF);
    // Security of type C.
    std::array<u8, 3> securityC = {0xFF, 0xFF, 0xFF};
    std::array<u8, 4> window = {0x00, 0xFE, 0x00, 0xFE};
    std::array<u8, 4> readProtect = {0xFF, 0xFF, 0xFF, 0xFF};
    Bytes extraOption = Bytes(14, 0xFF);
    u8 btbls = 0xFF;
    bool silent = false;  // serial programming disabled: the device answers nothing

    // Secure write: the keys the device expects (key 1 first).
    Bytes secureKey1;
    Bytes secureKey2;

    // Failure injection: a status for a command instead of its own, a status
    // for a numbered data frame of a write, a verify error at an address.
    std::map<u8, u8> statusFor;
    int failDataFrame = -1;
    u8 failDataStatus = 0x1C;
    bool corruptNextAnswer = false;
    u8 baudAnswerLength = 3;  // bytes of the rate answer, status included

    std::map<u32, u8> memory;  // programmed bytes; every other byte reads 0xFF
    std::vector<Command> commands;
    std::vector<u32> erased;
    std::vector<u8> dataFrameEnds;  // end byte of every data frame of a transfer
    int modeByte = -1;
    u8 voltage = 0;
    u8 rateCode = 0xFF;

    Bytes Feed(const Bytes& chunk)
    {
        in_.insert(in_.end(), chunk.begin(), chunk.end());
        Bytes out;
        for (;;) {
            if (silent) {
                in_.clear();
                break;
            }
            if (modeByte < 0) {
                if (in_.empty()) break;
                modeByte = in_.front();
                in_.erase(in_.begin());
                continue;
            }
            if (in_.size() < 2) break;
            const u32 len = in_[1] == 0 ? 256 : in_[1];
            if (in_.size() < len + 4) break;
            Bytes frame(in_.begin(), in_.begin() + len + 4);
            in_.erase(in_.begin(), in_.begin() + len + 4);
            u8 sum = 0;
            for (u32 i = 1; i <= len + 2; ++i) sum = static_cast<u8>(sum + frame[i]);
            if (sum != 0) {
                Answer(out, {0x07});
                continue;
            }
            if (frame[0] == 0x01) {
                OnCommand(out, frame[2], Bytes(frame.begin() + 3, frame.begin() + 2 + len));
            } else {
                dataFrameEnds.push_back(frame[len + 3]);
                OnData(out, Bytes(frame.begin() + 2, frame.begin() + 2 + len), frame[len + 3] == 0x03);
            }
        }
        return out;
    }

    u8 Read(u32 address) const
    {
        auto it = memory.find(address);
        return it == memory.end() ? 0xFF : it->second;
    }

    static u32 Get24(const Bytes& d, size_t at) { return d[at] | u32{d[at + 1]} << 8 | u32{d[at + 2]} << 16; }

private:
    enum class Transfer { None, Write, Verify, Security };

    void Answer(Bytes& out, const Bytes& data)
    {
        const u8 len = static_cast<u8>(data.size());
        u8 sum = len;
        for (u8 b : data) sum = static_cast<u8>(sum + b);
        out.push_back(0x02);
        out.push_back(len);
        out.insert(out.end(), data.begin(), data.end());
        out.push_back(static_cast<u8>(corruptNextAnswer ? 0u - sum + 1 : 0u - sum));
        out.push_back(0x03);
        corruptNextAnswer = false;
    }

    // Status, then the result frame when the status is good.
    void Result(Bytes& out, u8 status, const Bytes& data)
    {
        Answer(out, {status});
        if (status == 0x06) Answer(out, data);
    }

    bool InFlash(u32 address) const
    {
        return address <= codeEnd || (dataEnd != 0 && address >= 0xF1000 && address <= dataEnd);
    }

    void OnCommand(Bytes& out, u8 code, const Bytes& d)
    {
        commands.push_back({code, d});
        auto forced = statusFor.find(code);
        u8 status = forced != statusFor.end() ? forced->second : 0x06;
        switch (code) {
        case 0x9A: {
            rateCode = d.at(0);
            voltage = d.at(1);
            Bytes answer = {status, mhz, 0x00};
            answer.resize(baudAnswerLength);
            Answer(out, answer);
            return;
        }
        case 0x00:
            if (status == 0x06 && idRequired && !authenticated) status = 0x04;
            Answer(out, {status});
            return;
        case 0x9C:
            if (status == 0x06 && d != idCode) status = 0x24;
            if (status == 0x06) authenticated = true;
            Answer(out, {status});
            return;
        case 0xC0: {
            Bytes sig(deviceCode.begin(), deviceCode.end());
            for (size_t i = 0; i < 10; ++i) sig.push_back(i < name.size() ? static_cast<u8>(name[i]) : 0x20);
            for (u32 v : {codeEnd, dataEnd}) {
                sig.push_back(static_cast<u8>(v));
                sig.push_back(static_cast<u8>(v >> 8));
                sig.push_back(static_cast<u8>(v >> 16));
            }
            sig.insert(sig.end(), version.begin(), version.end());
            Result(out, status, sig);
            return;
        }
        case 0x22: {
            const u32 a = Get24(d, 0);
            if (status == 0x06 && (a % eraseUnit != 0 || !InFlash(a))) status = 0x1A;
            if (status == 0x06) {
                erased.push_back(a);
                for (u32 i = 0; i < eraseUnit; ++i) memory.erase(a + i);
            }
            Answer(out, {status});
            return;
        }
        case 0x32: {
            for (u32 a = Get24(d, 0); status == 0x06 && a <= Get24(d, 3); ++a)
                if (Read(a) != 0xFF) status = 0x1B;
            Answer(out, {status});
            return;
        }
        case 0x40:
        case 0x41:
        case 0x13: {
            const bool secure = code == 0x41;
            if (secure && status == 0x06 &&
                (Bytes(d.begin() + 6, d.begin() + 22) != secureKey1 || Bytes(d.begin() + 22, d.end()) != secureKey2))
                status = 0x10;
            Answer(out, {status});
            if (status != 0x06) return;
            transfer_ = code == 0x13 ? Transfer::Verify : Transfer::Write;
            next_ = Get24(d, 0);
            frames_ = 0;
            verifyFailed_ = false;
            dataFrameEnds.clear();
            return;
        }
        case 0xA0:
            if (!protectionC) {
                Answer(out, {status});
                if (status == 0x06) transfer_ = Transfer::Security;
                return;
            }
            if (status == 0x06) {
                std::copy(d.begin(), d.begin() + 3, securityC.begin());
                // With serial programming disabled the device answers nothing more.
                if ((d[1] & 0x04) == 0) {
                    silent = true;
                    return;
                }
            }
            Answer(out, {status});
            return;
        case 0xA1:
            if (protectionC) {
                Bytes c(securityC.begin(), securityC.end());
                if (readProtect[3] != 0xFF && (readProtect[3] & 0x80) == 0) c[1] &= ~0x08;
                if (extraOption[13] == 0xEF) c[1] &= ~0x10;
                Result(out, status, c);
            } else {
                Result(out, status, securityA);
            }
            return;
        case 0xA2:
            if (status == 0x06) {
                securityA = Bytes(8, 0xFF);
                securityC = {0xFF, 0xFF, 0xFF};
            }
            Answer(out, {status});
            return;
        case 0xA5:
            if (status == 0x06) extraOption = d;
            Answer(out, {status});
            return;
        case 0xA6:
            if (status == 0x06) btbls = d.at(0);
            Answer(out, {status});
            return;
        case 0xA7: Result(out, status, {btbls}); return;
        case 0xAB:
            if (status == 0x06) std::copy(d.begin(), d.begin() + 4, readProtect.begin());
            Answer(out, {status});
            return;
        case 0xAC:
            if (status == 0x06) std::copy(d.begin(), d.begin() + 4, window.begin());
            Answer(out, {status});
            return;
        case 0xAD: Result(out, status, Bytes(window.begin(), window.end())); return;
        case 0xB0: {
            u16 sum = 0;
            for (u32 a = Get24(d, 0); a <= Get24(d, 3); ++a) sum = static_cast<u16>(sum - Read(a));
            Result(out, status, {static_cast<u8>(sum), static_cast<u8>(sum >> 8)});
            return;
        }
        default: Answer(out, {forced != statusFor.end() ? forced->second : u8{0x04}}); return;
        }
    }

    void OnData(Bytes& out, const Bytes& d, bool last)
    {
        if (transfer_ == Transfer::Security) {
            transfer_ = Transfer::None;
            securityA = d;
            Answer(out, {0x06});
            return;
        }
        if (transfer_ == Transfer::None) {
            Answer(out, {0x15, 0x15});
            return;
        }
        u8 status = 0x06;
        for (u32 i = 0; i < d.size(); ++i) {
            const u32 a = next_ + i;
            if (transfer_ == Transfer::Verify) {
                if (Read(a) != d[i]) verifyFailed_ = true;
            } else if (d[i] != 0xFF) {
                // Flash takes data only where it was erased.
                if (Read(a) != 0xFF || !InFlash(a)) status = 0x1C;
                memory[a] = d[i];
            }
        }
        if (transfer_ == Transfer::Verify && verifyFailed_) status = 0x0F;
        if (static_cast<int>(frames_) == failDataFrame) status = failDataStatus;
        ++frames_;
        next_ += static_cast<u32>(d.size());
        Answer(out, {0x06, status});
        if (last) {
            const bool writing = transfer_ == Transfer::Write;
            transfer_ = Transfer::None;
            if (writing && !protectionC) Answer(out, {0x06});
        }
    }

    Bytes in_;
    Transfer transfer_ = Transfer::None;
    bool verifyFailed_ = false;
    u32 next_ = 0;
    u32 frames_ = 0;
};

}  // namespace sim
