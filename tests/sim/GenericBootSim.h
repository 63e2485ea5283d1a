/*
 * Plays the device's end of the generic serial boot protocol for a test, over a flash held as a
 * sparse byte map. Feed takes raw chunks of any size, FrameLength finds where the front command
 * ends, Answer works out the reply, and Feed adds the answer damage a test asked for. Unfinished
 * bytes, the count of zeros and the wait for a baud confirmation carry over between calls, so the
 * reply to a chunk depends on the chunks before it.
 */
#pragma once

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "api/core/Types.h"

namespace sim {

// A device in the generic serial boot mode, seen from the device's side: it
// cuts commands from the byte stream by their form (single byte; command,
// length, data, sum; the two write forms) and answers with the acknowledge,
// an error answer (command | 0x80, error byte), 0x80 for a command it does
// not know, or a data answer (code, size, data, sum).
class GenericBootSim {
public:
    // Bytes of an incomplete command stay in stream_ for the next call, so a command split over
    // several chunks is answered once its last byte is in. One chunk may also hold several
    // commands, whose answers come back joined.
    std::vector<u8> Feed(const std::vector<u8>& chunk)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stream_.insert(stream_.end(), chunk.begin(), chunk.end());
        std::vector<u8> out;
        while (!stream_.empty()) {
            size_t length = FrameLength();
            if (length == 0 || stream_.size() < length) break;
            std::vector<u8> frame(stream_.begin(), stream_.begin() + length);
            stream_.erase(stream_.begin(), stream_.begin() + length);
            // Recorded before the answer is worked out, so a command the device stays silent on is
            // listed too. HalcyraBootDevice watches the last entry for 0x55.
            commands.push_back(frame);
            std::vector<u8> answer = Answer(frame);
            // The acknowledge and the error pair are one and two bytes long, carry no sum and stay
            // as they are. In the longer answers built here the last byte is the sum, and XOR with
            // a non-zero value is bound to change it.
            if (badSum.count(frame[0]) != 0 && answer.size() > 2) answer.back() ^= 0x5A;
            if (shortAnswer.count(frame[0]) != 0 && !answer.empty()) answer.pop_back();
            out.insert(out.end(), answer.begin(), answer.end());
        }
        return out;
    }

    // Device settings.
    u8 bootCode = 0xE6;
    struct Device {
        u8 code[4];
        std::string name;
    };
    std::vector<Device> devices = {{{0x01, 0x02, 0x03, 0x04}, "TESSARO-ORV"}};
    std::vector<u8> clockModes = {0x00, 0x01};
    std::vector<std::vector<u8>> ratios = {{0x04}, {0xFE, 0x01}};
    std::vector<std::pair<u16, u16>> frequencies = {{800, 2000}, {100, 5000}};  // units of 10 kHz
    std::vector<std::pair<u32, u32>> userBootAreas;
    std::vector<std::pair<u32, u32>> userAreas = {{0x00000000, 0x0007FFFF}};
    std::vector<std::pair<u32, u32>> dataAreas = {{0x00100000, 0x00107FFF}};
    std::vector<u8> clockTypes = {0x01, 0x02};
    u16 writeSize = 128;
    u8 dataProgSize = 4;
    u8 confirmAnswer = 0x06;
    u8 syncShortAnswer = 0xCC;
    u8 syncLongAnswer = 0x00;
    std::vector<u8> idCode = std::vector<u8>(16, 0x11);
    u8 idAcceptStatus = 0x26;  // the status an accepted ID code answers
    u8 finishStatus = 0x26;    // the status that ends the setting phase
    // Erase blocks {first, last}, reported in the short form; with extended
    // blocks, as {start, block size, count} entries of equal-sized runs, and
    // selected with the answer 0x46.
    std::vector<std::pair<u32, u32>> blocks = {
        {0x00000, 0x1FFF}, {0x02000, 0x3FFF}, {0x04000, 0x5FFF}, {0x06000, 0x7FFF},
        {0x08000, 0xFFFF}, {0x10000, 0x3FFFF}, {0x40000, 0x7FFFF},
        {0x100000, 0x101FFF}, {0x102000, 0x103FFF}, {0x104000, 0x105FFF}, {0x106000, 0x107FFF}};
    bool extendedBlocks = false;
    // Bits: 0 data area, 1 data lock bits, 2 data write size, 3 window,
    // 4 code without lock bits, 6 window protect, 7 extension inquiry.
    u8 dataAreaBits = 0x05;
    u32 extensionBits = 0x1;
    // The sums 0x4A, 0x4B and 0x61 cover the programmed bytes of their own
    // area kind; left off, every programmed byte.
    bool sumByArea = false;
    // Programmed bytes; an address not held reads as erased (0xFF).
    std::map<u32, u8> memory;
    std::set<u32> lockedBlocks;           // first addresses of locked blocks
    u8 window[4] = {0xFF, 0xFF, 0xFF, 0xFF};  // start bits 8-23, end bits 8-23; all 0xFF: no window
    u8 windowProtect = 0;
    u8 bankSwap = 0;
    // Raw answers that replace the device's own rule, by command byte.
    std::map<u8, std::vector<u8>> answers;

    // Failure injection, by command byte.
    std::map<u8, u8> errorByte;
    std::set<u8> silent;
    std::set<u8> unknown;
    std::set<u8> badSum;
    std::set<u8> shortAnswer;

    // What the device saw.
    std::vector<std::vector<u8>> commands;
    std::vector<u32> erasedBlocks;  // first address of every erased block, in order
    std::vector<std::pair<u32, u32>> baudChanges;  // rate in bit/s, frequency in Hz

private:
    // A code missing here is read as command, length, data, sum, unless FrameLength has its own
    // branch for it. A new one-byte command must be added, or the byte after it is taken for a
    // length.
    static bool IsSingleByte(u8 c)
    {
        static const std::set<u8> singles = {0x55, 0x40, 0x48, 0x42, 0x43, 0x4C, 0x4D, 0x62, 0x4F, 0x4A, 0x4B, 0x61};
        return singles.count(c) != 0 || (c >= 0x20 && c <= 0x2E);
    }

    // Bytes of the command at the front of the stream; 0 while unknown.
    size_t FrameLength() const
    {
        const u8 c = stream_[0];
        if (c == 0x00) return 1;  // synchronisation
        // 0x06 is a command of one byte while a baud change waits for its confirmation; at other
        // times it falls through to the form with a length byte.
        if (c == 0x06 && awaitConfirm_) return 1;
        if (IsSingleByte(c)) return 1;
        if (c == 0x50) {
            if (stream_.size() < 5) return 0;
            const u32 address = Dword(stream_, 1);
            // The address 0xFFFFFFFF ends programming and brings no data: code, four address bytes
            // and sum make 6. With writeSize 128 a data block takes 6 + 128 = 134 bytes, so the
            // host must send blocks of exactly writeSize or the stream loses step.
            return address == 0xFFFFFFFF ? 6 : 6 + writeSize;
        }
        // Code, four address bytes, count, data and sum: a count of 4 in byte 5 gives 7 + 4 = 11
        // bytes.
        if (c == 0x51) return stream_.size() < 6 ? 0 : 7 + size_t{stream_[5]};
        if (stream_.size() < 2) return 0;
        return 3 + size_t{stream_[1]};
    }

    static u32 Dword(const std::vector<u8>& b, size_t at)
    {
        return (u32{b[at]} << 24) | (u32{b[at + 1]} << 16) | (u32{b[at + 2]} << 8) | b[at + 3];
    }

    // The sum makes the bytes of the answer add up to 0 modulo 256. For a bank swap value of 0,
    // 0x7D + 0x01 + 0x00 = 0x7E, and 0x100 - 0x7E = 0x82. The size field is one byte, so data must
    // stay within 255 bytes.
    static std::vector<u8> DataAnswer(u8 code, const std::vector<u8>& data)
    {
        std::vector<u8> out = {code, static_cast<u8>(data.size())};
        out.insert(out.end(), data.begin(), data.end());
        u32 sum = 0;
        for (u8 b : out) sum += b;
        out.push_back(static_cast<u8>(0x100 - (sum & 0xFF)));
        return out;
    }

    // Writes a count, then first and last address of each area, high byte first. The default user
    // area gives 01 00 00 00 00 00 07 FF FF, an empty list the single byte 00.
    static std::vector<u8> AreaData(const std::vector<std::pair<u32, u32>>& areas)
    {
        std::vector<u8> data = {static_cast<u8>(areas.size())};
        for (const auto& a : areas) {
            for (u32 v : {a.first, a.second}) {
                for (int s = 24; s >= 0; s -= 8) data.push_back(static_cast<u8>(v >> s));
            }
        }
        return data;
    }

    // The block holding an address, or none.
    const std::pair<u32, u32>* BlockAt(u32 address) const
    {
        for (const auto& b : blocks) {
            if (b.first <= address && address <= b.second) return &b;
        }
        return nullptr;
    }

    // Dropping the entries is what erasing means here, since a missing address reads as 0xFF.
    // upper_bound takes the last address in as well, and the block is recorded even if it held
    // nothing.
    void EraseBlock(const std::pair<u32, u32>& b)
    {
        memory.erase(memory.lower_bound(b.first), memory.upper_bound(b.second));
        erasedBlocks.push_back(b.first);
    }

    static bool InAreas(const std::vector<std::pair<u32, u32>>& areas, u32 address)
    {
        for (const auto& a : areas) {
            if (a.first <= address && address <= a.second) return true;
        }
        return false;
    }

    // The first programmed byte at or after an area's start decides: if it lies beyond the end,
    // the area is blank. An empty list of areas counts as blank.
    bool IsBlank(const std::vector<std::pair<u32, u32>>& areas) const
    {
        for (const auto& a : areas) {
            auto it = memory.lower_bound(a.first);
            if (it != memory.end() && it->first <= a.second) return false;
        }
        return true;
    }

    // Does its own framing because this answer has a two-byte size. The eleven default blocks take
    // 1 + 11 * 8 = 89 bytes in the short form, but from 32 blocks on the 255 bytes DataAnswer can
    // state are not enough.
    std::vector<u8> BlockAnswer() const
    {
        std::vector<u8> data;
        auto put = [&data](u32 v) {
            for (int s = 24; s >= 0; s -= 8) data.push_back(static_cast<u8>(v >> s));
        };
        if (extendedBlocks) {
            data.push_back(0xDD);
            for (size_t i = 0; i < blocks.size();) {
                const u32 size = blocks[i].second - blocks[i].first + 1;
                // Collects the run of list neighbours with equal size; the default list gives five
                // entries, the first with start 0, size 0x2000 and count 4. Addresses are not
                // compared, so equal-sized blocks listed side by side must also adjoin for the
                // entry to describe them.
                size_t j = i;
                while (j < blocks.size() && blocks[j].second - blocks[j].first + 1 == size) ++j;
                put(blocks[i].first);
                put(size);
                put(static_cast<u32>(j - i));
                i = j;
            }
        } else {
            data.push_back(static_cast<u8>(blocks.size()));
            for (const auto& b : blocks) {
                put(b.first);
                put(b.second);
            }
        }
        std::vector<u8> out = {0x36, static_cast<u8>(data.size() >> 8), static_cast<u8>(data.size())};
        out.insert(out.end(), data.begin(), data.end());
        u32 sum = 0;
        for (u8 b : out) sum += b;
        out.push_back(static_cast<u8>(0x100 - (sum & 0xFF)));
        return out;
    }

    // Programs bytes into erased flash; a byte that is already programmed refuses the write.
    std::vector<u8> Program(u8 command, u32 address, const u8* bytes, size_t count)
    {
        // The whole range is checked before the first byte is stored, so a refused write leaves
        // memory as it was.
        for (size_t i = 0; i < count; ++i) {
            if (memory.count(address + static_cast<u32>(i)) != 0) return {static_cast<u8>(command | 0x80), 0x53};
        }
        for (size_t i = 0; i < count; ++i) {
            // 0xFF is kept out of the map, so such an address still counts as erased: it can be
            // programmed later and does not spoil a blank check.
            if (bytes[i] != 0xFF) memory[address + static_cast<u32>(i)] = bytes[i];
        }
        return {0x06};
    }

    u8 Byte(u32 address) const
    {
        auto it = memory.find(address);
        return it == memory.end() ? 0xFF : it->second;
    }

    // An empty result means the device stays silent. Synchronisation and the baud confirmation are
    // handled first, out of reach of silent, answers, unknown and errorByte; of those four, the
    // first that matches wins.
    std::vector<u8> Answer(const std::vector<u8>& f)
    {
        const u8 c = f[0];
        if (c == 0x00) {
            ++zeros_;
            // The short form sends two zeros unanswered, then one per try; the long form ten per try.
            if (syncLong_ ? zeros_ % 10 == 0 : zeros_ > 2) return {syncLong_ ? syncLongAnswer : syncShortAnswer};
            return {};
        }
        if (c == 0x06 && awaitConfirm_) {
            awaitConfirm_ = false;
            return {confirmAnswer};
        }
        if (silent.count(c) != 0) return {};
        if (auto a = answers.find(c); a != answers.end()) return a->second;
        if (unknown.count(c) != 0) return {0x80, c};
        if (auto e = errorByte.find(c); e != errorByte.end()) return {static_cast<u8>(c | 0x80), e->second};
        // Strips code, length and sum, so 58 01 02 and its sum leave d = {02}. The write commands
        // 0x50 and 0x51 have no length in byte 1 and read f directly.
        const std::vector<u8> d = f.size() > 2 ? std::vector<u8>(f.begin() + 2, f.end() - 1) : std::vector<u8>{};
        switch (c) {
        case 0x55: return {bootCode};
        case 0x20: {
            std::vector<u8> data = {static_cast<u8>(devices.size())};
            for (const auto& dev : devices) {
                // The entry length covers the code and the name: 4 + 11 = 15 for the default
                // device.
                data.push_back(static_cast<u8>(4 + dev.name.size()));
                data.insert(data.end(), dev.code, dev.code + 4);
                data.insert(data.end(), dev.name.begin(), dev.name.end());
            }
            return DataAnswer(0x30, data);
        }
        case 0x21: return DataAnswer(0x31, clockModes);
        case 0x22: {
            std::vector<u8> data = {static_cast<u8>(ratios.size())};
            for (const auto& list : ratios) {
                data.push_back(static_cast<u8>(list.size()));
                data.insert(data.end(), list.begin(), list.end());
            }
            return DataAnswer(0x32, data);
        }
        case 0x23: {
            std::vector<u8> data = {static_cast<u8>(frequencies.size())};
            for (const auto& fr : frequencies) {
                for (u16 v : {fr.first, fr.second}) {
                    data.push_back(static_cast<u8>(v >> 8));
                    data.push_back(static_cast<u8>(v));
                }
            }
            return DataAnswer(0x33, data);
        }
        case 0x24: return DataAnswer(0x34, AreaData(userBootAreas));
        case 0x25: return DataAnswer(0x35, AreaData(userAreas));
        case 0x2B: return DataAnswer(0x3B, AreaData(dataAreas));
        case 0x27: return DataAnswer(0x37, {static_cast<u8>(writeSize >> 8), static_cast<u8>(writeSize)});
        case 0x2D: {
            std::vector<u8> data = {static_cast<u8>(clockTypes.size())};
            data.insert(data.end(), clockTypes.begin(), clockTypes.end());
            return DataAnswer(0x3D, data);
        }
        case 0x2E: return DataAnswer(0x3E, {dataProgSize});
        case 0x10: return {static_cast<u8>(extendedBlocks ? 0x46 : 0x06)};
        case 0x11: case 0x42: case 0x43: case 0x48: return {0x06};
        case 0x40: return {finishStatus};
        case 0x26: return BlockAnswer();
        case 0x29:
            return DataAnswer(0x39, {static_cast<u8>(extensionBits >> 24), static_cast<u8>(extensionBits >> 16),
                                     static_cast<u8>(extensionBits >> 8), static_cast<u8>(extensionBits)});
        case 0x2A: return DataAnswer(0x3A, {dataAreaBits});
        case 0x58: {
            // 0xFF ends the erasing without touching a block. It has bit 7 set as well, so this
            // test must come before the one that selects the user boot area.
            if (d[0] == 0xFF) return {0x06};
            if ((d[0] & 0x80) != 0) {
                if (userBootAreas.empty()) return {0xD8, 0x29};
                EraseBlock(userBootAreas[0]);
                return {0x06};
            }
            if (d[0] >= blocks.size()) return {0xD8, 0x29};
            EraseBlock(blocks[d[0]]);
            return {0x06};
        }
        case 0x59: {
            const u32 address = Dword(d, 0);
            if (address == 0xFFFFFFFF) return {0x06};
            const auto* b = BlockAt(address);
            // The address must be the first of a block: 0x2000 erases the second default block,
            // while 0x2100 lies inside it and is refused.
            if (b == nullptr || b->first != address) return {0xD9, 0x29};
            EraseBlock(*b);
            return {0x06};
        }
        case 0x71: {
            // Data bytes 1 to 3 hold address bits 8-15, 16-23 and 24-31, low part first, so 20 00
            // 00 means 0x2000. An address anywhere inside a block finds that block's lock state.
            const auto* b = BlockAt((u32{d[3]} << 24) | (u32{d[2]} << 16) | (u32{d[1]} << 8));
            if (b == nullptr) return {0xF1, 0x2A};
            return {static_cast<u8>(lockedBlocks.count(b->first) != 0 ? 0x00 : 0x40)};
        }
        case 0x77: {
            const auto* b = BlockAt((u32{d[3]} << 24) | (u32{d[2]} << 16) | (u32{d[1]} << 8));
            if (b == nullptr) return {0xF7, 0x2A};
            lockedBlocks.insert(b->first);
            return {0x06};
        }
        case 0x73: return DataAnswer(0x73, {window[0], window[1], window[2], window[3], 0x00});
        case 0x74: std::copy(d.begin() + 1, d.begin() + 5, window); return {0x06};
        case 0x7B: return DataAnswer(0x7B, {windowProtect});
        case 0x7C: windowProtect = 1; return {0x06};
        case 0x7D: return DataAnswer(0x7D, {bankSwap});
        case 0x7E: bankSwap = d[0]; return {0x06};
        case 0x3F: {
            // The rate comes in units of 100 bit/s and the clock in units of 10 kHz: 00 C0 06 40
            // means 19200 bit/s at 16 MHz.
            const u32 rate = ((u32{d[0]} << 8) | d[1]) * 100u;
            const u32 clock = ((u32{d[2]} << 8) | d[3]) * 10000u;
            baudChanges.push_back({rate, clock});
            // From here a lone 0x06 counts as the host's confirmation. An error injected for 0x3F
            // returns earlier, so no confirmation is awaited then.
            awaitConfirm_ = true;
            return {0x06};
        }
        case 0x4A: case 0x4B: case 0x61: {
            u32 sum = 0;
            for (const auto& m : memory) {
                if (!sumByArea || InAreas(c == 0x4A ? userBootAreas : c == 0x4B ? userAreas : dataAreas, m.first))
                    sum += m.second;
            }
            return DataAnswer(static_cast<u8>(c + 0x10),
                              {static_cast<u8>(sum >> 24), static_cast<u8>(sum >> 16), static_cast<u8>(sum >> 8),
                               static_cast<u8>(sum)});
        }
        case 0x4C: case 0x4D: case 0x62: {
            const auto& areas = c == 0x4C ? userBootAreas : c == 0x4D ? userAreas : dataAreas;
            return IsBlank(areas) ? std::vector<u8>{0x06} : std::vector<u8>{static_cast<u8>(c | 0x80), 0x52};
        }
        case 0x4F: return DataAnswer(0x5F, {0x00, 0x00});
        case 0x50: {
            const u32 address = Dword(f, 1);
            if (address == 0xFFFFFFFF) return {0x06};
            return Program(c, address, f.data() + 5, f.size() - 6);
        }
        case 0x51: return Program(c, Dword(f, 1), f.data() + 6, f[5]);
        case 0x52: {
            // The address starts at the second data byte, with the size behind it. The answer
            // states its size in four bytes, which DataAnswer cannot do, and its sum covers code,
            // size and data.
            const u32 address = Dword(d, 1);
            const u32 size = Dword(d, 5);
            std::vector<u8> out = {0x52};
            for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<u8>(size >> s));
            for (u32 i = 0; i < size; ++i) out.push_back(Byte(address + i));
            u32 sum = 0;
            for (u8 b : out) sum += b;
            out.push_back(static_cast<u8>(0x100 - (sum & 0xFF)));
            return out;
        }
        case 0x60: return d == idCode ? std::vector<u8>{idAcceptStatus} : std::vector<u8>{0xE0, 0x61};
        default: return {0x80, c};
        }
    }

public:
    // The flash image of an inclusive span, erased bytes as 0xFF.
    std::vector<u8> Dump(u32 first, u32 last)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<u8> out;
        // The counter is 64-bit because a 32-bit one would wrap to 0 after 0xFFFFFFFF, and a span
        // reaching the top address would not end.
        for (u64 a = first; a <= last; ++a) out.push_back(Byte(static_cast<u32>(a)));
        return out;
    }

    // Which synchronisation form the device expects.
    void ExpectLongSync(bool on)
    {
        syncLong_ = on;
        // Starts the count anew, since Answer decides by the number of zeros seen. The boot
        // devices call this in their constructors, before a byte comes in.
        zeros_ = 0;
    }

private:
    // Held by Feed and Dump for the whole call. The public fields are used without it, so a test
    // should touch them while no Feed is running.
    std::mutex mutex_;
    std::vector<u8> stream_;
    bool awaitConfirm_ = false;
    bool syncLong_ = false;
    u32 zeros_ = 0;
};

}  // namespace sim
