/*
 * Answers a framed boot protocol from an in-memory flash, and puts the generic boot mode in front
 * of it for tests that start at reset. HalcyraBootDevice passes chunks to its GenericBootSim until
 * the boot-code request 0x55 has been taken, and from then on to its HalcyraSim. There Feed cuts
 * frames and Answer checks and dispatches them, while the start commands for writing and reading
 * open a range that later data frames work through.
 */
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "api/core/Types.h"
#include "sim/GenericBootSim.h"
#include "sim/KindACodec.h"

namespace sim {

// The boot firmware of a Halcyra device, seen from the device's side: it
// takes command frames (01 ..) and data frames (81 ..) off the line and
// answers each with one frame (81 ..), the command's code on success, the
// code | 0x80 and a status byte on failure. Memory reads as 0xFF where
// nothing is programmed; programming can only clear bits of erased bytes.
class HalcyraSim {
public:
    // Both bounds are inclusive. Erase enforces eraseUnit, where 0 turns the check off; writeUnit
    // is reported to the host by AreaRecord.
    struct Area {
        u8 kind;  // 0 code flash, 1 data flash, 2 configuration area
        u32 start;
        u32 end;
        u32 eraseUnit;
        u32 writeUnit;
    };
    struct Write {
        u32 start;
        u32 end;
    };

    // Device settings.
    bool longSignature = false;  // the RISC-V variant's 45-byte signature
    u32 clockFrequency = 32000000;
    u32 secondWord = 0x12345678;
    int areaCount = -1;  // the count the signature reports; -1: the areas listed
    u8 deviceType = 1;
    u8 version[3] = {2, 5, 7};
    std::string name = "HALCYRA-H7";
    std::vector<u8> deviceCode = std::vector<u8>(16, 0xA5);
    std::vector<Area> areas = {{0, 0x00000000, 0x0000FFFF, 0x800, 0x100}, {1, 0x01000000, 0x01001FFF, 0x400, 4}};
    bool idLocked = false;
    std::vector<u8> idCode = std::vector<u8>(16, 0x3C);
    u32 readBlock = 1024;  // most data bytes of one read block
    // Commands answered with an error status instead.
    std::map<u8, u8> failWith;

    // What the device saw and holds.
    std::map<u32, u8> memory;
    std::vector<u8> raw;  // every byte that came in
    std::vector<KindAFrameIn> received;
    std::vector<Write> writes;
    std::vector<Write> erases;
    std::vector<u32> baudrates;
    bool authenticated = false;
    u32 idAttempts = 0;
    u32 aborts = 0;
    u32 continuations = 0;

    std::vector<u8> Feed(const std::vector<u8>& chunk)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        raw.insert(raw.end(), chunk.begin(), chunk.end());
        stream_.insert(stream_.end(), chunk.begin(), chunk.end());
        std::vector<u8> out;
        while (auto frame = TakeKindAFrame(stream_)) {
            received.push_back(*frame);
            const std::vector<u8> answer = Answer(*frame);
            out.insert(out.end(), answer.begin(), answer.end());
        }
        return out;
    }

    // The device's CRC: CRC-32 with the polynomial 0x04C11DB7, most
    // significant bit first, preset all ones, no final inversion.
    u32 Crc(u32 start, u32 end) const
    {
        u32 crc = 0xFFFFFFFF;
        // The counter is 64-bit so that a range ending at 0xFFFFFFFF still ends the loop.
        for (u64 a = start; a <= end; ++a) {
            crc ^= u32{Byte(static_cast<u32>(a))} << 24;
            for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000) != 0 ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
        }
        return crc;
    }

    u8 Byte(u32 address) const
    {
        auto it = memory.find(address);
        return it == memory.end() ? 0xFF : it->second;
    }

private:
    static constexpr u8 FLOW_ERROR = 0xC3;
    static constexpr u8 ADDRESS_ERROR = 0xD0;
    static constexpr u8 AUTHENTICATION_ERROR = 0xDB;
    static constexpr u8 ERASE_ERROR = 0xE1;
    static constexpr u8 WRITE_ERROR = 0xE2;
    static constexpr u8 DATA_ERROR = 0xC1;

    // The span must lie within one area: one that runs into the next area is refused, and so is
    // one with start above end.
    const Area* AreaOf(u32 start, u32 end) const
    {
        for (const Area& a : areas) {
            if (start >= a.start && end <= a.end && start <= end) return &a;
        }
        return nullptr;
    }

    static std::vector<u8> Ok(u8 command, const std::vector<u8>& data = {}) { return KindAAnswer(command, data); }

    // A bad sum or an end byte other than 0x03 is refused first, then come the injected failures,
    // which hit data frames too. Data frames branch off ahead of the ID check, but those that
    // write or read need a start command, and that one goes through the check.
    std::vector<u8> Answer(const KindAFrameIn& f)
    {
        if (!f.sumOk || f.end != 0x03) return KindAError(f.command, DATA_ERROR);
        auto fail = failWith.find(f.command);
        if (fail != failWith.end()) return KindAError(f.command, fail->second);
        if (f.data) return DataFrame(f);
        if (idLocked && !authenticated && f.command != 0x30) return KindAError(f.command, FLOW_ERROR);
        const std::vector<u8>& p = f.payload;
        switch (f.command) {
        case 0x00: return Ok(0x00);
        case 0x30:
            ++idAttempts;
            if (p != idCode) return KindAError(0x30, AUTHENTICATION_ERROR);
            authenticated = true;
            return Ok(0x30);
        case 0x34:
            if (p.size() != 4) return KindAError(0x34, DATA_ERROR);
            baudrates.push_back(BigEndian(p, 0));
            return Ok(0x34);
        case 0x3A: return Ok(0x3A, Signature());
        case 0x3B:
            if (p.size() != 1 || p[0] >= areas.size()) return KindAError(0x3B, ADDRESS_ERROR);
            return Ok(0x3B, AreaRecord(areas[p[0]]));
        case 0x12: return Erase(p);
        case 0x13: return StartWrite(p);
        case 0x15: return StartRead(p);
        case 0x18:
            // The size test has to stand first: || then keeps BigEndian from reading a payload
            // that is too short.
            if (p.size() != 8 || AreaOf(BigEndian(p, 0), BigEndian(p, 4)) == nullptr) {
                return KindAError(0x18, ADDRESS_ERROR);
            } else {
                std::vector<u8> crc;
                PutBigEndian(crc, Crc(BigEndian(p, 0), BigEndian(p, 4)));
                return Ok(0x18, crc);
            }
        default: return KindAError(f.command, 0xC0);
        }
    }

    // The short form is 4 + 4 + 1 + 1 + 2 = 12 bytes; the long one adds 1 + 16 + 16 and comes to
    // 45.
    std::vector<u8> Signature() const
    {
        std::vector<u8> s;
        PutBigEndian(s, clockFrequency);
        PutBigEndian(s, secondWord);
        s.push_back(static_cast<u8>(areaCount >= 0 ? areaCount : static_cast<int>(areas.size())));
        s.push_back(deviceType);
        s.push_back(version[0]);
        s.push_back(version[1]);
        if (!longSignature) return s;
        s.push_back(version[2]);
        std::string padded = name;
        // Pads a short name with zeros and cuts a long one, so the field stays 16 bytes wide.
        padded.resize(16, '\0');
        s.insert(s.end(), padded.begin(), padded.end());
        s.insert(s.end(), deviceCode.begin(), deviceCode.end());
        return s;
    }

    static std::vector<u8> AreaRecord(const Area& a)
    {
        std::vector<u8> r = {a.kind};
        PutBigEndian(r, a.start);
        PutBigEndian(r, a.end);
        PutBigEndian(r, a.eraseUnit);
        PutBigEndian(r, a.writeUnit);
        return r;
    }

    std::vector<u8> Erase(const std::vector<u8>& p)
    {
        if (p.size() != 8) return KindAError(0x12, DATA_ERROR);
        const u32 start = BigEndian(p, 0), end = BigEndian(p, 4);
        const Area* a = AreaOf(start, end);
        // Both ends, measured from the area's start, must fall on unit borders. With a unit of
        // 0x800, 0x0800 to 0x0FFF passes because 0x0FFF + 1 is 0x1000, while an end of 0x0FFE is
        // refused. The addition is 64-bit so that an end of 0xFFFFFFFF does not wrap.
        if (a == nullptr || (a->eraseUnit != 0 && ((start - a->start) % a->eraseUnit != 0 ||
                                                  (u64{end} + 1 - a->start) % a->eraseUnit != 0))) {
            return KindAError(0x12, ADDRESS_ERROR);
        }
        erases.push_back({start, end});
        memory.erase(memory.lower_bound(start), memory.upper_bound(end));
        return Ok(0x12);
    }

    // Opens the range without storing anything; the bytes come in 0x13 data frames, which
    // DataFrame places from next_ on. A new start command replaces a range that was still open.
    std::vector<u8> StartWrite(const std::vector<u8>& p)
    {
        if (p.size() != 8) return KindAError(0x13, DATA_ERROR);
        const u32 start = BigEndian(p, 0), end = BigEndian(p, 4);
        if (AreaOf(start, end) == nullptr) return KindAError(0x13, ADDRESS_ERROR);
        writes.push_back({start, end});
        writing_ = true;
        next_ = start;
        writeEnd_ = end;
        return Ok(0x13);
    }

    std::vector<u8> StartRead(const std::vector<u8>& p)
    {
        if (p.size() != 8) return KindAError(0x15, DATA_ERROR);
        const u32 start = BigEndian(p, 0), end = BigEndian(p, 4);
        if (AreaOf(start, end) == nullptr) return KindAError(0x15, ADDRESS_ERROR);
        reading_ = true;
        next_ = start;
        readEnd_ = end;
        return ReadBlock();
    }

    // Sends at most readBlock bytes per call. A read of 0x0000 to 0x09FF gives 1024 bytes as the
    // answer to the command, then 1024 and 512 for two data frames holding a single 0x00. After
    // the last block reading_ is off, and a further request gets a flow error.
    std::vector<u8> ReadBlock()
    {
        std::vector<u8> block;
        while (block.size() < readBlock && next_ <= readEnd_) {
            block.push_back(Byte(static_cast<u32>(next_)));
            ++next_;
        }
        if (next_ > readEnd_) reading_ = false;
        return Ok(0x15, block);
    }

    std::vector<u8> DataFrame(const KindAFrameIn& f)
    {
        // An abort is answered with success even when no write is open, and it leaves a running
        // read alone.
        if (f.command == 0x93) {
            ++aborts;
            writing_ = false;
            return Ok(0x93);
        }
        if (f.command == 0x15) {
            if (!reading_ || f.payload != std::vector<u8>{0x00}) return KindAError(0x15, FLOW_ERROR);
            ++continuations;
            return ReadBlock();
        }
        if (f.command != 0x13 || !writing_) return KindAError(f.command, FLOW_ERROR);
        // The frame's last byte may fall on writeEnd_ but not behind it: with 0x00 to 0xFF open,
        // 256 bytes pass and 257 do not. An empty payload needs its own test because size() - 1
        // would wrap.
        if (f.payload.empty() || next_ + f.payload.size() - 1 > writeEnd_) return KindAError(0x13, DATA_ERROR);
        for (u8 b : f.payload) {
            const u32 a = static_cast<u32>(next_++);
            // Refuses a byte that needs a 1 where the flash already holds a 0: over 0xF0, 0x30 can
            // be written but 0x31 cannot. Bytes ahead of the refused one stay written, and next_
            // has already moved past it.
            if ((Byte(a) & b) != b) return KindAError(0x13, WRITE_ERROR);
            memory[a] = b;
        }
        if (next_ > writeEnd_) writing_ = false;
        return Ok(0x13);
    }

    std::mutex mutex_;
    std::vector<u8> stream_;
    bool writing_ = false;
    bool reading_ = false;
    // Position shared by writing and reading, so one has to be finished before the other starts.
    // It is 64-bit because it steps one past the last address, which may be 0xFFFFFFFF.
    u64 next_ = 0;
    u64 writeEnd_ = 0;
    u64 readEnd_ = 0;
};

// A Halcyra device from reset: the generic boot protocol up to its boot code
// (0xC3 standard, 0xC4 RISC-V), then its own boot firmware.
class HalcyraBootDevice {
public:
    explicit HalcyraBootDevice(bool riscv)
    {
        boot.bootCode = riscv ? 0xC4 : 0xC3;
        boot.ExpectLongSync(true);
        halcyra.longSignature = riscv;
    }

    std::vector<u8> Feed(const std::vector<u8>& chunk)
    {
        if (framed_) return halcyra.Feed(chunk);
        std::vector<u8> out = boot.Feed(chunk);
        // Looked at after the whole chunk, so the switch happens when 0x55 is the last command cut
        // from it. The answer to 0x55 still comes from boot, as would that to bytes following it
        // in the same chunk.
        framed_ = !boot.commands.empty() && boot.commands.back() == std::vector<u8>{0x55};
        return out;
    }

    GenericBootSim boot;
    HalcyraSim halcyra;

private:
    bool framed_ = false;
};

}  // namespace sim
