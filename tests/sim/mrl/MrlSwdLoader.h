#pragma once

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <vector>

#include "api/core/Types.h"

namespace sim {

// The SDK boot loader of an MRL device as it runs in target RAM behind a
// debug probe, from the device side: its image carries a "DBGP" record (run
// flag, command number, command and data buffer addresses, answer word);
// each time the core is let go it takes a command the host has numbered and
// whose answer word it has cleared, works it on an octal-SPI external flash
// and an OTP store, and answers ACK or NAK. Number 0 is the freshly placed
// image: nothing to do yet.
class MrlSwdLoader {
public:
    static constexpr u32 RECORD = 0x100;  // where the stand-in image keeps its record
    static constexpr u8 ACK = 0x06, NAK = 0x15;

    using Read = std::function<void(u32 address, u8* bytes, u32 count)>;
    using Write = std::function<void(u32 address, const u8* bytes, u32 count)>;

    MrlSwdLoader(Read read, Write write, u32 flashSize = 0x800000)
        : flash(flashSize, 0xFF), read_(std::move(read)), write_(std::move(write))
    {
    }

    // The core runs until the loader halts again.
    void Go()
    {
        u8 record[24] = {};
        read_(RECORD, record, sizeof(record));
        if (std::equal(record, record + 4, "DBGP") == false || Word(record + 4) == 0) return;
        if (Word(record + 8) == 0 || Word(record + 20) != 0) return;
        const u32 answer = Execute(Word(record + 12), Word(record + 16));
        PutWord(RECORD + 20, answer);
    }

    static void OnGo(void* self) { static_cast<MrlSwdLoader*>(self)->Go(); }

    std::vector<u8> flash;
    std::array<u8, 3> jedec = {0xC2, 0x28, 0x17};
    std::map<u32, u8> otp;
    std::vector<u8> commands;  // codes of the commands executed

private:
    static u32 Word(const u8* b) { return b[0] | b[1] << 8 | b[2] << 16 | static_cast<u32>(b[3]) << 24; }

    void PutWord(u32 address, u32 value)
    {
        const u8 b[4] = {static_cast<u8>(value), static_cast<u8>(value >> 8), static_cast<u8>(value >> 16),
                         static_cast<u8>(value >> 24)};
        write_(address, b, 4);
    }

    // Argument bytes after the head, by command code.
    static u32 Arguments(u8 code)
    {
        switch (code) {
        case 0x15: return 8;
        case 0x06: return 4;
        case 0x07:
        case 0x16: return 6;
        case 0x1A: return 5;
        default: return 0;
        }
    }

    bool InFlash(u64 address, u64 count) const { return address + count <= flash.size(); }

    u32 Execute(u32 commandBuffer, u32 dataBuffer)
    {
        u8 head[4] = {};
        read_(commandBuffer, head, 4);
        const u8 code = head[1];
        commands.push_back(code);
        if (head[0] != 0x01) return NAK;
        const u32 length = head[2] | head[3] << 8;
        const u32 argumentCount = Arguments(code);
        if (code != 0xFF && code != 0x0C && code != 0x19 && length < argumentCount) return NAK;
        std::vector<u8> a(argumentCount);
        if (!a.empty()) read_(commandBuffer + 4, a.data(), argumentCount);
        switch (code) {
        case 0xFF: write_(dataBuffer, reinterpret_cast<const u8*>("Live"), 4); return ACK;
        case 0x19: {
            const u8 state[4] = {0x00, jedec[0], jedec[1], jedec[2]};
            write_(dataBuffer, state, 4);
            return ACK;
        }
        case 0x0C: std::fill(flash.begin(), flash.end(), 0xFF); return ACK;
        case 0x15: {
            const u32 address = Word(&a[0]), size = Word(&a[4]);
            if (!InFlash(address, size)) return NAK;
            std::fill(flash.begin() + address, flash.begin() + address + size, 0xFF);
            return ACK;
        }
        case 0x1A: {
            const u32 address = Word(&a[1]), count = length - argumentCount;
            if (!InFlash(address, count)) return NAK;
            std::vector<u8> payload(count);
            read_(dataBuffer, payload.data(), count);
            for (u32 i = 0; i < count; ++i) flash[address + i] &= payload[i];  // programming clears bits only
            return ACK;
        }
        case 0x16: {
            const u32 address = Word(&a[0]), count = a[4] | a[5] << 8;
            if (!InFlash(address, count)) return NAK;
            write_(dataBuffer, &flash[address], count);
            return ACK;
        }
        case 0x07: {  // OTP by 32-bit words
            const u32 word = Word(&a[0]), words = a[4] | a[5] << 8;
            std::vector<u8> bytes;
            for (u32 i = 0; i < words * 4; ++i) {
                auto it = otp.find(word * 4 + i);
                bytes.push_back(it == otp.end() ? 0xFF : it->second);
            }
            write_(dataBuffer, bytes.data(), static_cast<u32>(bytes.size()));
            return ACK;
        }
        case 0x06: {
            const u32 word = Word(&a[0]), count = length - argumentCount;
            std::vector<u8> payload(count);
            read_(dataBuffer, payload.data(), count);
            for (u32 i = 0; i < count; ++i) otp[word * 4 + i] = payload[i];
            return ACK;
        }
        default: return NAK;
        }
    }

    Read read_;
    Write write_;
};

}  // namespace sim
