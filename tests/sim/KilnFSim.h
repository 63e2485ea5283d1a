/*
 * Simulates a flash device behind a framed protocol in which a command is first acknowledged and
 * its data fetched afterwards. Feed cuts frames and sends them to OnCommand or OnData. OnCommand
 * does the work, parks answer data or opens a transfer; OnData hands out the parked data, steps
 * through a read, or stores and compares the bytes of a transfer. The parked answer and the
 * transfer positions live between frames, so a data frame has meaning through the command before
 * it.
 */
#pragma once

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim/KindACodec.h"

namespace sim {

// A device with KilnF flash in boot mode, seen from the device's side of the
// framed protocol: a command frame is acknowledged (or refused with a status
// code), and the data of an answer comes back for an empty data frame of the
// same command. Reads come in frames ending in 0x17 until the last.
class KilnFSim {
public:
    KilnFSim()
    {
        typeCode = {0x25, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
        // 58 bytes is the short form that KilnFSignature builds: 16 for the name and 6 * 7 for the
        // entries.
        signature.assign(58, 0xFF);
    }

    std::vector<u8> Feed(const std::vector<u8>& chunk)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stream_.insert(stream_.end(), chunk.begin(), chunk.end());
        std::vector<u8> out;
        while (auto frame = TakeKindAFrame(stream_)) {
            received.push_back(*frame);
            std::vector<u8> answer = frame->data ? OnData(*frame) : OnCommand(*frame);
            // An empty answer stands for a silent device. It has to be skipped here, as the sum
            // damage below indexes from the end of the answer.
            if (answer.empty()) continue;
            // Changes the last byte but one, since the last is the frame's end byte;
            // GenericBootSim, whose answers have no end byte, changes the last.
            if (badSum.count(frame->command) != 0) answer[answer.size() - 2] ^= 0x5A;
            if (shortAnswer.count(frame->command) != 0) answer.pop_back();
            out.insert(out.end(), answer.begin(), answer.end());
        }
        return out;
    }

    // Device settings.
    std::vector<u8> typeCode;
    u32 inputMax = 20000000, inputMin = 1000000, systemMax = 32000000, systemMin = 1000000;
    std::vector<u8> signature;
    u8 idAuth = 0xFF;
    std::vector<u8> idCode = std::vector<u8>(16, 0x11);
    std::vector<u8> firstPassword = std::vector<u8>(32, 0xA1);
    std::vector<u8> secondPassword = std::vector<u8>(32, 0xA2);
    u8 version[3] = {1, 2, 3};
    std::vector<u8> tmData = std::vector<u8>(13, 0xFF);
    std::vector<std::vector<u8>> areaRecords;  // 17 bytes each
    u32 peripheralClock = 0;  // 0: the system clock asked for
    u8 icuAccepts = 0xFF;
    u32 eraseBlock = 0x400;
    u32 readChunk = 1024;
    std::map<u32, u8> memory;
    // Programming over programmed bytes fails as the device's write error.
    bool checkErased = true;
    // Spans of the checksum and area-erase selectors.
    std::map<u8, std::pair<u32, u32>> areaSpans;
    // Answer data of commands the device has no own rule for.
    std::map<u8, std::vector<u8>> answers;

    // Failure injection, by command code.
    std::map<u8, u8> errorStatus;
    std::set<u8> silent;
    std::set<u8> badSum;
    std::set<u8> shortAnswer;

    // What the device saw.
    std::vector<KindAFrameIn> received;
    std::vector<u32> baudrates;
    std::map<u8, std::vector<u8>> lastSet;
    std::map<u32, std::vector<u8>> config;  // written configuration blocks by device offset
    u32 idTries = 0;
    bool authenticated = false;
    u32 aborts = 0;
    std::vector<u8> areaErases;

private:
    std::vector<u8> Ack(u8 command) { return KindAAnswer(command, {}); }

    // Acknowledges now and parks the data until OnData sees an empty data frame with the same
    // code. There is one slot, so a second command with data replaces an answer that was not
    // fetched.
    std::vector<u8> Pending(u8 command, std::vector<u8> data)
    {
        pending_ = {command, std::move(data)};
        return Ack(command);
    }

    // Goes by the presence of an entry, not its value: a programmed 0xFF is stored here, so it
    // makes the range not blank, unlike in GenericBootSim.
    bool Blank(u32 start, u32 end) const
    {
        auto it = memory.lower_bound(start);
        return it == memory.end() || it->first > end;
    }

    // Silence comes first, then the sum check, then injected errors, then the built-in rules.
    // Commands without a rule fall out of the switch to answers and the plain settings, and what
    // is left gets 0xC0.
    std::vector<u8> OnCommand(const KindAFrameIn& f)
    {
        const u8 c = f.command;
        const std::vector<u8>& p = f.payload;
        if (silent.count(c) != 0) return {};
        if (!f.sumOk) return KindAError(c, 0xC1);
        if (auto e = errorStatus.find(c); e != errorStatus.end()) return KindAError(c, e->second);
        switch (c) {
        case 0x00: return Ack(c);
        case 0x10:
            if (p.size() != 8) return KindAError(c, 0xC2);
            return Blank(BigEndian(p, 0), BigEndian(p, 4)) ? Ack(c) : KindAError(c, 0xE0);
        case 0x12: {
            if (p.size() != 4) return KindAError(c, 0xC2);
            const u32 a = BigEndian(p, 0);
            // Erases eraseBlock bytes from the given address, without rounding it down to a block.
            // The end is worked out in 64 bits and capped, so 0xFFFFFE00 with a block of 0x400
            // stops at 0xFFFFFFFF instead of wrapping to a low address.
            memory.erase(memory.lower_bound(a), memory.upper_bound(static_cast<u32>(std::min<u64>(u64{a} + eraseBlock - 1, 0xFFFFFFFFu))));
            return Ack(c);
        }
        case 0x13:
        case 0x16:
            if (p.size() != 8) return KindAError(c, 0xC2);
            // Remembers which transfer is open, 0x13 to program or 0x16 to compare, and where it
            // starts. The end address is not kept, so the data frames decide how far it goes.
            transferCommand_ = c;
            transferAddress_ = BigEndian(p, 0);
            return Ack(c);
        case 0x14:
        case 0x15:
        case 0x52:
            if (p.size() != 8) return KindAError(c, 0xC2);
            readCommand_ = c;
            readAddress_ = BigEndian(p, 0);
            // Bytes still to send, in 64 bits because 0 to 0xFFFFFFFF is 0x100000000 bytes. An end
            // one below the start gives 0.
            readLeft_ = u64{BigEndian(p, 4)} - readAddress_ + 1;
            return Ack(c);
        case 0x18: {
            if (p.size() != 8) return KindAError(c, 0xC2);
            std::vector<u8> out;
            PutBigEndian(out, Crc32(BigEndian(p, 0), BigEndian(p, 4)));
            return Pending(c, out);
        }
        case 0x1C:
            // The configuration back to the shipped state.
            for (u8 get : {0x21, 0x23, 0x27, 0x49, 0x4B}) answers.erase(get);
            lastSet[c] = p;
            return Ack(c);
        case 0x4D: {
            // A payload of the wrong size is treated like an unknown selector, so both get 0xD0.
            auto span = p.size() == 1 ? areaSpans.find(p[0]) : areaSpans.end();
            if (span == areaSpans.end()) return KindAError(c, 0xD0);
            u32 sum = 0;
            // Erased bytes count as 0xFF here: a blank span of 0x400 bytes sums to 0x3FC00.
            // GenericBootSim sums programmed bytes alone.
            for (u64 a = span->second.first; a <= span->second.second; ++a) sum += Byte(static_cast<u32>(a));
            std::vector<u8> out;
            PutBigEndian(out, sum);
            return Pending(c, out);
        }
        case 0x50: {
            auto span = p.size() == 1 ? areaSpans.find(p[0]) : areaSpans.end();
            if (span == areaSpans.end()) return KindAError(c, 0xD0);
            memory.erase(memory.lower_bound(span->second.first), memory.upper_bound(span->second.second));
            areaErases.push_back(p[0]);
            return Ack(c);
        }
        case 0x2C: return Pending(c, {idAuth});
        case 0x30:
            ++idTries;
            if (p != idCode) return KindAError(c, 0xDB);
            authenticated = true;
            return Ack(c);
        case 0x32: {
            if (p.size() != 8) return KindAError(c, 0xC2);
            std::vector<u8> out;
            const u32 system = BigEndian(p, 4);
            PutBigEndian(out, system);
            PutBigEndian(out, peripheralClock != 0 ? peripheralClock : system);
            return Pending(c, out);
        }
        case 0x34:
            if (p.size() != 4) return KindAError(c, 0xC2);
            baudrates.push_back(BigEndian(p, 0));
            return Ack(c);
        case 0x38: {
            std::vector<u8> out = typeCode;
            for (u32 v : {inputMax, inputMin, systemMax, systemMin}) PutBigEndian(out, v);
            return Pending(c, out);
        }
        case 0x3A: return Pending(c, signature);
        case 0x3C: return Pending(c, {version[0], version[1], version[2]});
        case 0x4F: return Pending(c, tmData);
        case 0x53: return Pending(c, {static_cast<u8>(areaRecords.size())});
        case 0x54:
            if (p.size() != 1 || p[0] >= areaRecords.size()) return KindAError(c, 0xD0);
            return Pending(c, areaRecords[p[0]]);
        case 0x71:
            if (p.size() != 1) return KindAError(c, 0xC2);
            return p[0] == icuAccepts ? Ack(c) : KindAError(c, 0xE3);
        case 0x78: {
            if (p.size() != 65) return KindAError(c, 0xC2);
            // The payload is a mode byte and two 32-byte passwords, 65 bytes in all. The second
            // password is compared when the mode is 2.
            const std::vector<u8> first(p.begin() + 1, p.begin() + 33), second(p.begin() + 33, p.end());
            if (first != firstPassword || (p[0] == 2 && second != secondPassword)) return KindAError(c, 0xDB);
            return Ack(c);
        }
        default: break;
        }
        // Stands ahead of the settings, so a test that lists a setting command in answers gets
        // that data back, and the payload is not noted in lastSet.
        if (auto a = answers.find(c); a != answers.end()) return Pending(c, a->second);
        static const std::set<u8> settings = {0x1C, 0x20, 0x22, 0x26, 0x28, 0x29, 0x2A, 0x2D, 0x36, 0x48,
                                              0x4A, 0x4E, 0x50, 0x51, 0x56, 0x6E, 0x70, 0x74, 0x75, 0x79, 0x7A};
        if (settings.count(c) != 0) {
            lastSet[c] = p;
            // Configuration blocks by device offset; a verify compares a block once one was written there.
            if ((c == 0x79 || c == 0x7A) && p.size() > 4) {
                const std::vector<u8> block(p.begin() + 4, p.end());
                if (c == 0x79) config[BigEndian(p, 0)] = block;
                auto held = config.find(BigEndian(p, 0));
                if (c == 0x7A && held != config.end() && held->second != block) return KindAError(c, 0xE3);
            }
            // A setting the device can give back answers its read command.
            static const std::map<u8, u8> readBack = {{0x20, 0x21}, {0x22, 0x23}, {0x26, 0x27}, {0x2D, 0x2E},
                                                      {0x48, 0x49}, {0x4A, 0x4B}};
            // Filing the payload under the read command lets the lookup in answers serve it: what
            // 0x20 set comes back for 0x21.
            if (auto get = readBack.find(c); get != readBack.end()) answers[get->second] = p;
            return Ack(c);
        }
        return KindAError(c, 0xC0);
    }

    // An empty payload asks for something: parked data, the next part of a read, an abort or a
    // poll, tried in that order. A filled one carries bytes to store or compare and needs an open
    // transfer, except for 0x51.
    std::vector<u8> OnData(const KindAFrameIn& f)
    {
        const u8 c = f.command;
        if (silent.count(c) != 0) return {};
        if (!f.sumOk) return KindAError(c, 0xC1);
        if (f.payload.empty()) {
            if (pending_ && pending_->first == c) {
                std::vector<u8> answer = KindAAnswer(c, pending_->second);
                // Parked data is given out once; asking again finds the slot empty.
                pending_.reset();
                return answer;
            }
            if (c == readCommand_ && readLeft_ > 0) return NextReadFrame();
            if (c == 0x93 || c == 0x96) {
                ++aborts;
                // 0 matches neither 0x13 nor 0x16, so data frames after the abort are refused
                // until a new start command.
                transferCommand_ = 0;
                return Ack(c);
            }
            if (c == 0x13) return Ack(c);  // polling frame of a burst
            return KindAError(c, 0xC0);
        }
        if (c == 0x51 || (c == transferCommand_ && c == 0x13)) {
            // 0x51 needs no start command: its bytes go to address 0 onwards, over whatever is
            // there, as the check for erased bytes is for 0x13.
            const u32 base = c == 0x51 ? 0 : transferAddress_;
            if (c == 0x13 && checkErased) {
                // Checks the whole frame before storing, so a refused one leaves memory and
                // transferAddress_ unchanged.
                for (size_t i = 0; i < f.payload.size(); ++i) {
                    if (memory.count(base + static_cast<u32>(i)) != 0) return KindAError(c, 0xE2);
                }
            }
            for (size_t i = 0; i < f.payload.size(); ++i) memory[base + static_cast<u32>(i)] = f.payload[i];
            if (c == 0x13) transferAddress_ += static_cast<u32>(f.payload.size());
            if (c == 0x51) lastSet[c] = f.payload;
            return Ack(c);
        }
        if (c == transferCommand_ && c == 0x16) {
            for (size_t i = 0; i < f.payload.size(); ++i) {
                if (Byte(transferAddress_ + static_cast<u32>(i)) != f.payload[i]) return KindAError(c, 0xE3);
            }
            transferAddress_ += static_cast<u32>(f.payload.size());
            return Ack(c);
        }
        return KindAError(c, 0xC0);
    }

    u8 Byte(u32 address) const
    {
        auto it = memory.find(address);
        return it == memory.end() ? 0xFF : it->second;
    }

    // Expects readLeft_ above 0, which OnData tests. With readChunk at 1024, a read of 2560 bytes
    // goes out as 1024 and 1024 ending in 0x17, then 512 ending in 0x03.
    std::vector<u8> NextReadFrame()
    {
        const u32 count = static_cast<u32>(std::min<u64>(readChunk, readLeft_));
        const bool last = count == readLeft_;
        const u8 end = last ? 0x03 : 0x17;
        std::vector<u8> answer;
        // For command 0x14 a part that is wholly erased is sent as its length alone under code
        // 0x94. Commands 0x15 and 0x52 send the 0xFF bytes themselves.
        if (readCommand_ == 0x14 && Blank(readAddress_, readAddress_ + count - 1)) {
            std::vector<u8> countBytes;
            PutBigEndian(countBytes, count);
            answer = KindAAnswer(0x94, countBytes, end);
        } else {
            std::vector<u8> data;
            for (u32 i = 0; i < count; ++i) data.push_back(Byte(readAddress_ + i));
            answer = KindAAnswer(readCommand_, data, end);
        }
        readAddress_ += count;
        readLeft_ -= count;
        return answer;
    }

    // The device's range CRC: CRC-32/MPEG-2 (polynomial 0x04C11DB7, most
    // significant bit first, preset 0xFFFFFFFF, no final inversion), the
    // kind the host sums images with, so both sides can be compared.
    u32 Crc32(u32 start, u32 end) const
    {
        u32 crc = 0xFFFFFFFF;
        for (u64 a = start; a <= end; ++a) {
            crc ^= u32{Byte(static_cast<u32>(a))} << 24;
            // Does without a branch: crc >> 31 is the top bit, and 0 minus it is all ones or zero,
            // so the polynomial is mixed in when a 1 is shifted out. The result equals that of the
            // loop in HalcyraSim.
            for (int k = 0; k < 8; ++k) crc = (crc << 1) ^ (0x04C11DB7u & (0u - (crc >> 31)));
        }
        return crc;
    }

    std::mutex mutex_;
    std::vector<u8> stream_;
    std::optional<std::pair<u8, std::vector<u8>>> pending_;
    u8 readCommand_ = 0;
    // Moves on by the size of each frame sent, in step with readLeft_ going down.
    u32 readAddress_ = 0;
    u64 readLeft_ = 0;
    u8 transferCommand_ = 0;
    u32 transferAddress_ = 0;
};

// A signature: the 16-byte name, then entries of {unused, block size, block count}.
inline std::vector<u8> KilnFSignature(const std::string& name, const std::vector<std::pair<u32, u16>>& entries,
                                      bool isLong)
{
    std::vector<u8> out(16, ' ');
    // Copies at most 16 characters; a shorter name keeps the spaces behind it.
    for (size_t i = 0; i < name.size() && i < 16; ++i) out[i] = static_cast<u8>(name[i]);
    const size_t count = isLong ? 8 : 6;
    // Each entry takes 7 bytes, numbers high byte first: {0x400, 64} becomes 00 00 00 04 00 00 40.
    // Missing entries are filled with zeros and surplus ones dropped, so the signature is 58 bytes
    // long, or 72 in the long form.
    for (size_t k = 0; k < count; ++k) {
        const auto entry = k < entries.size() ? entries[k] : std::pair<u32, u16>{0, 0};
        out.push_back(0);
        PutBigEndian(out, entry.first);
        out.push_back(static_cast<u8>(entry.second >> 8));
        out.push_back(static_cast<u8>(entry.second));
    }
    return out;
}

}  // namespace sim
