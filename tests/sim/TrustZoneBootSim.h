// The boot firmware of a trust-zone device as seen from its serial line or
// its JTAG-boot mailbox: baud-rate synchronisation, the boot-code byte, then
// framed packets (start byte, big-endian length, command, data, sum, 0x03)
// with lifecycle, protection and authentication levels, boundaries, memory,
// erase-all and challenge-response authentication. Tests can make it stay
// silent, answer an error status for a command, or send oversized blocks.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

// Receive drives a byte-by-byte state machine: synchronisation first, then frame collection,
// checking and dispatch. Answers queue in toHost_ until Take drains them, so a host may read them
// in smaller pieces. Nothing here locks, so calls from several threads need outside
// synchronisation.
class TrustZoneBootSim {
public:
    // A start byte of 0x01 marks a command and 0x81 marks data; the data excludes the length, sum
    // and end byte.
    struct Packet {
        std::uint8_t start = 0;
        std::uint8_t command = 0;
        std::vector<std::uint8_t> data;
    };
    struct Failure {
        std::uint8_t status = 0;
        std::uint32_t detail = 0;
    };

    // Device state a test sets up and reads back.
    std::uint8_t bootCode = 0xC6;
    std::uint8_t typeCode = 3;
    std::uint8_t dlm = 2;
    std::uint8_t pl = 2;
    std::uint8_t al = 2;
    std::uint8_t masterCpu = 0;
    std::vector<std::uint8_t> boundaries = std::vector<std::uint8_t>(10, 0);
    // Sparse contents: an address without an entry reads as 0xFF, so erasing is just clearing the
    // map.
    std::map<std::uint32_t, std::uint8_t> memory;
    std::array<std::uint8_t, 16> challenge{0x6b, 0xc1, 0xbe, 0xe2, 0x2e, 0x40, 0x9f, 0x96,
                                           0xe9, 0x3d, 0x7e, 0x11, 0x73, 0x93, 0x17, 0x2a};
    // The 32 bytes the device accepts as the response to its challenge.
    std::vector<std::uint8_t> expectedResponse;
    bool erased = false;

    // Behaviour knobs.
    bool wordMailbox = false;      // JTAG-boot: every packet arrives padded to 32-bit words
    bool answerSync = true;        // answer the baud-rate synchronisation
    bool ignoreTransitions = false;  // accept lifecycle/level/boundary changes without applying them
    // Must not be zero, or reads would return empty blocks without advancing.
    std::uint32_t readBlock = 1024;  // bytes per read block
    std::uint32_t readSurplus = 0;   // extra bytes in the last read block
    // Looked up after a packet is recorded but before it is dispatched, so an injected failure
    // changes no device state. It applies to command and data packets alike.
    std::map<std::uint8_t, Failure> failures;  // command -> error answer

    // Every well-framed packet the device received, in order.
    std::vector<Packet> received;
    // The last framed answer, errors included; synchronisation zeros and the boot code are not
    // kept here.
    std::vector<std::uint8_t> lastReply;

    // Bytes from the host.
    void Receive(const std::uint8_t* bytes, std::size_t length)
    {
        for (std::size_t i = 0; i < length; ++i) Byte(bytes[i]);
    }

    // Bytes for the host, at most max of them.
    std::size_t Take(std::uint8_t* out, std::size_t max)
    {
        const std::size_t n = std::min(max, toHost_.size());
        for (std::size_t i = 0; i < n; ++i) {
            out[i] = toHost_.front();
            toHost_.pop_front();
        }
        return n;
    }
    std::size_t Pending() const { return toHost_.size(); }

    std::vector<std::uint8_t> Memory(std::uint32_t address, std::uint32_t length) const
    {
        std::vector<std::uint8_t> bytes(length, 0xFF);
        for (std::uint32_t i = 0; i < length; ++i) {
            auto it = memory.find(address + i);
            if (it != memory.end()) bytes[i] = it->second;
        }
        return bytes;
    }

    // Frame helpers shared by the device's answers and by tests that build
    // replies by hand.
    static std::vector<std::uint8_t> Frame(std::uint8_t start, std::uint8_t command,
                                           const std::vector<std::uint8_t>& data)
    {
        // The length field counts the command byte as well as the data, so three data bytes give
        // 4.
        const std::uint32_t length = static_cast<std::uint32_t>(data.size()) + 1;
        std::vector<std::uint8_t> frame;
        frame.reserve(data.size() + 6);
        frame.push_back(start);
        frame.push_back(static_cast<std::uint8_t>(length >> 8));
        frame.push_back(static_cast<std::uint8_t>(length));
        frame.push_back(command);
        for (std::uint8_t b : data) frame.push_back(b);
        std::uint8_t sum = 0;
        for (std::size_t i = 1; i < frame.size(); ++i) sum = static_cast<std::uint8_t>(sum + frame[i]);
        // The sum byte makes length, command, data and sum add up to zero modulo 256. For command
        // 0x2C with data 0x02, 00 + 02 + 2C + 02 is 0x30, so the sum byte is 0xD0. The start byte
        // is left out.
        frame.push_back(static_cast<std::uint8_t>(0x100 - sum));
        frame.push_back(0x03);
        return frame;
    }

private:
    enum class Phase { Sync, Packets };

    void Byte(std::uint8_t b)
    {
        // Counts every byte, including synchronisation and padding, because word alignment is
        // measured from the start of the stream.
        ++count_;
        switch (phase_) {
        case Phase::Sync:
            // Every ten zeros are answered until the boot-code request, which
            // boot over the debug interface sends without synchronising.
            if (b == 0x00 && ++zeros_ % 10 == 0 && answerSync) toHost_.push_back(0x00);
            if (b == 0x55) Answer55();
            return;
        case Phase::Packets:
            // Fill bytes after a packet are dropped here; otherwise they would be taken for the
            // start of the next frame.
            if (padding_ > 0) {
                --padding_;
                return;
            }
            frame_.push_back(b);
            Framed();
        }
    }

    // The request byte is itself the end of a packet, so padding is worked out here too before
    // framed traffic starts.
    void Answer55()
    {
        toHost_.push_back(bootCode);
        phase_ = Phase::Packets;
        Pad();
    }

    void Pad()
    {
        // Gives the bytes missing up to the next multiple of four: after 11 bytes, 4 - 3 = 1. The
        // outer remainder turns 4 into 0 when the stream is already aligned.
        padding_ = wordMailbox ? (4 - count_ % 4) % 4 : 0;
    }

    void Framed()
    {
        if (frame_.size() < 4) return;
        // Five bytes lie outside the length count: start, two length bytes, sum and end. The frame
        // 01 00 01 2C D3 03 has length 1 and so a total of 6.
        const std::size_t total = ((static_cast<std::size_t>(frame_[1]) << 8) | frame_[2]) + 5;
        if (frame_.size() < total) return;
        std::vector<std::uint8_t> frame;
        // Empties the collector before any answer or early return, so a rejected frame cannot leak
        // into the next one.
        frame.swap(frame_);
        // Must run while count_ still stands at the last byte of the frame.
        Pad();
        std::uint8_t sum = 0;
        // Runs from the length through the sum byte, leaving out the start and end bytes; an
        // intact frame adds up to zero.
        for (std::size_t i = 1; i + 1 < total; ++i) sum = static_cast<std::uint8_t>(sum + frame[i]);
        if (sum != 0 || frame[total - 1] != 0x03 || (frame[0] != 0x01 && frame[0] != 0x81)) {
            Error(frame[3], 0xC1, 0);
            return;
        }
        Packet packet{frame[0], frame[3], std::vector<std::uint8_t>(frame.begin() + 4, frame.end() - 2)};
        received.push_back(packet);
        auto failure = failures.find(packet.command);
        if (failure != failures.end()) {
            Error(packet.command, failure->second.status, failure->second.detail);
            return;
        }
        if (packet.start == 0x01) Command(packet);
        else DataPacket(packet);
    }

    void Command(const Packet& p)
    {
        const auto& d = p.data;
        switch (p.command) {
        case 0x2C: return Reply(p.command, {dlm});
        case 0x73: return Reply(p.command, {pl});
        case 0x75: return Reply(p.command, {al});
        case 0x4F: return Reply(p.command, boundaries);
        // These requests must carry exactly the expected payload; anything else is answered with
        // 0xD0.
        case 0x39: return d == std::vector<std::uint8_t>{0x12} ? Reply(p.command, {0x00}) : Error(p.command, 0xD0, 0);
        case 0x36: return d == std::vector<std::uint8_t>{0x00} ? Status(p.command) : Error(p.command, 0xD0, 0);
        case 0x52: return d == std::vector<std::uint8_t>{0x05} ? Reply(p.command, {masterCpu}) : Error(p.command, 0xD0, 0);
        case 0x3A: {
            std::vector<std::uint8_t> info(41, 0);
            info[5] = typeCode;
            return Reply(p.command, info);
        }
        // A lifecycle change names the current state first and the wanted one second; a stale
        // current state is refused with 0xD6. The level change below follows the same pattern with
        // 0xDA.
        case 0x71:
            if (d.size() != 2) return Error(p.command, 0xD0, 0);
            if (d[0] != dlm) return Error(p.command, 0xD6, 0);
            if (!ignoreTransitions) dlm = d[1];
            return Status(p.command);
        case 0x72:
            if (d.size() != 2) return Error(p.command, 0xD0, 0);
            if (d[0] != pl) return Error(p.command, 0xDA, 0);
            if (!ignoreTransitions) pl = d[1];
            return Status(p.command);
        case 0x4E:
            // The accepted length follows the current boundaries vector, 10 bytes unless a test
            // resizes it.
            if (d.size() != boundaries.size()) return Error(p.command, 0xD0, 0);
            if (!ignoreTransitions) boundaries = d;
            return Status(p.command);
        case 0x50:
            if (d.size() != 2) return Error(p.command, 0xD0, 0);
            dlm = d[1];
            EraseAll();
            return Status(p.command);
        case 0x30: return EraseOrAuthenticate(p);
        case 0x13:
        case 0x15: {
            if (d.size() != 8) return Error(p.command, 0xD0, 0);
            const std::uint32_t start = Be32(&d[0]);
            const std::uint32_t end = Be32(&d[4]);
            if (end < start) return Error(p.command, 0xD0, 0);
            address_ = start;
            // The end address is inclusive, so 0x100 to 0x1FF gives 256. The count is 64 bits wide
            // because the full address range holds 2^32 bytes, which would wrap to zero in 32
            // bits.
            left_ = static_cast<std::uint64_t>(end) - start + 1;
            transfer_ = p.command;
            // A write is acknowledged and then waits for data packets, while a read sends its
            // first block as the answer itself.
            if (p.command == 0x13) return Status(p.command);
            return ReadBlock();
        }
        default: return Error(p.command, 0xC0, 0);
        }
    }

    // One command code serves two purposes, told apart by payload: a fixed 16-byte identifier
    // erases everything, and a three-byte request starts authentication.
    void EraseOrAuthenticate(const Packet& p)
    {
        static const std::vector<std::uint8_t> eraseId{'Z', 'u', 'T', 'a', 'P', 'O', 'K', 0xFF, 0xFF,
                                                       0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        if (p.data == eraseId) {
            EraseAll();
            return Status(p.command);
        }
        if (p.data.size() == 3 && p.data[0] == al && p.data[2] == 0x00) {
            // Only remembers the wanted level; al changes once DataPacket has accepted the
            // response.
            authTarget_ = p.data[1];
            transfer_ = 0x30;
            return Reply(p.command, std::vector<std::uint8_t>(challenge.begin(), challenge.end()));
        }
        Error(p.command, 0xD0, 0);
    }

    void DataPacket(const Packet& p)
    {
        // Data is accepted only for the transfer the last command opened, so a data packet out of
        // turn gets 0xD5.
        if (p.command != transfer_) return Error(p.command, 0xD5, 0);
        if (p.command == 0x30) {
            // Closed before the comparison, so each challenge allows one response and a wrong one
            // needs a new request.
            transfer_ = 0;
            // With no expected response set, every response is refused.
            if (expectedResponse.empty() || p.data != expectedResponse) return Error(p.command, 0xDA, 0);
            al = authTarget_;
            return Status(p.command);
        }
        if (p.command == 0x13) {
            // A packet larger than the remaining range is refused whole, before any byte is
            // stored.
            if (p.data.size() > left_) return Error(p.command, 0xD0, 0);
            for (std::uint8_t b : p.data) memory[address_++] = b;
            left_ -= p.data.size();
            if (left_ == 0) transfer_ = 0;
            return Status(p.command);
        }
        // The host asks for each further read block with exactly this payload.
        static const std::vector<std::uint8_t> more{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        if (p.data != more || left_ == 0) return Error(p.command, 0xD5, 0);
        ReadBlock();
    }

    void ReadBlock()
    {
        // The minimum is taken in 64 bits; the result fits 32 because readBlock does.
        const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(left_, readBlock));
        std::vector<std::uint8_t> block = Memory(address_, n);
        address_ += n;
        left_ -= n;
        if (left_ == 0) {
            // Only the final block grows. A 1500-byte read with the default block size gives 1024
            // bytes, then 476 plus the surplus.
            block.insert(block.end(), readSurplus, 0xEE);
            transfer_ = 0;
        }
        Reply(0x15, block);
    }

    void EraseAll()
    {
        memory.clear();
        erased = true;
    }

    static std::uint32_t Be32(const std::uint8_t* p)
    {
        return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
               (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
    }

    void Reply(std::uint8_t command, const std::vector<std::uint8_t>& data)
    {
        lastReply = Frame(0x81, command, data);
        toHost_.insert(toHost_.end(), lastReply.begin(), lastReply.end());
    }
    void Status(std::uint8_t command) { Reply(command, {0x00}); }
    // Sets the top bit of the command, so an error for 0x71 comes back as 0xF1, followed by the
    // status and four big-endian detail bytes.
    void Error(std::uint8_t command, std::uint8_t status, std::uint32_t detail)
    {
        Reply(static_cast<std::uint8_t>(command | 0x80),
              {status, static_cast<std::uint8_t>(detail >> 24), static_cast<std::uint8_t>(detail >> 16),
               static_cast<std::uint8_t>(detail >> 8), static_cast<std::uint8_t>(detail)});
    }

    Phase phase_ = Phase::Sync;
    std::uint32_t zeros_ = 0;
    std::uint64_t count_ = 0;
    std::uint32_t padding_ = 0;
    std::vector<std::uint8_t> frame_;
    // Command code of the open transfer, or 0 when none is open.
    std::uint8_t transfer_ = 0;
    std::uint8_t authTarget_ = 0;
    std::uint32_t address_ = 0;
    std::uint64_t left_ = 0;
    std::deque<std::uint8_t> toHost_;
};
