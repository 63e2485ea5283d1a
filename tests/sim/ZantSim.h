#pragma once

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "sim/KindACodec.h"

namespace sim {

// A Drov or ZANT Gen2 device in boot mode, seen from the device's side of the
// framed protocol: a command frame is answered at once, with its answer data
// in the same frame; write data come as data frames of 0x13, each answered
// with nine zero bytes; a read hands out its bytes for each read request
// (Drov: a data frame of the read command with nine zero bytes; Gen2: a data
// frame of 0x63 with one zero byte).
class ZantSim {
public:
    struct Area {
        u8 kind;
        u32 start, end, eraseUnit, writeUnit, readUnit, crcUnit;
    };

    explicit ZantSim(bool gen2Device = false) : gen2(gen2Device) {}

    std::vector<u8> Feed(const std::vector<u8>& chunk)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stream_.insert(stream_.end(), chunk.begin(), chunk.end());
        std::vector<u8> out;
        while (auto frame = TakeKindAFrame(stream_)) {
            received.push_back(*frame);
            std::vector<u8> answer = frame->data ? OnData(*frame) : OnCommand(*frame);
            out.insert(out.end(), answer.begin(), answer.end());
        }
        return out;
    }

    // Device settings.
    bool gen2;
    u32 inputMax = 20000000, inputMin = 8000000, cpuMax = 120000000, cpuMin = 1000000, peripheralMax = 60000000;
    u8 deviceType = 1;
    u8 version[3] = {2, 1, 7};
    std::vector<Area> areas;
    u8 reportedAreaCount = 0xFF;  // 0xFF: the number of areas
    // ID codes by kind byte; a kind not listed is refused.
    std::map<u8, std::vector<u8>> idCodes = {{0, std::vector<u8>(32, 0x3C)}};
    u32 readChunk = 1024;
    // Read requests at these addresses answer "skip n bytes" (0x70).
    std::map<u32, u32> skips;
    std::map<u32, u8> memory;
    // Programming over programmed bytes fails as the device's write error.
    bool checkErased = true;
    // Failure injection: the status byte an answer to the command carries.
    std::map<u8, u8> errorStatus;
    // The status with which the device refuses every read request.
    std::optional<u8> readRefusal;

    // What the device saw.
    std::vector<KindAFrameIn> received;
    std::vector<std::pair<u32, u32>> writes;  // WriteCommand ranges in order
    std::vector<std::pair<u32, u32>> erases;
    std::vector<u32> baudrates;
    std::vector<u8> idKindsTried;
    std::vector<u8> svrParameters;
    bool svrEnabled = false;
    u32 aborts = 0;
    u32 recoveries = 0;

    // CRC-32 of the device's check command: polynomial 0x04C11DB7, initial
    // value all ones, no reflection, no final inversion; erased bytes 0xFF.
    u32 Crc(u32 start, u32 end) const
    {
        u32 crc = 0xFFFFFFFF;
        for (u64 a = start; a <= end; ++a) {
            crc ^= u32{Byte(static_cast<u32>(a))} << 24;
            for (int k = 0; k < 8; ++k) crc = (crc << 1) ^ (0x04C11DB7u & (0u - (crc >> 31)));
        }
        return crc;
    }

private:
    u8 Byte(u32 a) const
    {
        auto it = memory.find(a);
        return it == memory.end() ? 0xFF : it->second;
    }

    static std::vector<u8> Ack(u8 command) { return KindAAnswer(command, {}); }

    // A flash error: status 0xE5 with the status word and the address.
    static std::vector<u8> FlashError(u8 command, u32 word, u32 address)
    {
        std::vector<u8> payload = {0xE5};
        PutBigEndian(payload, word);
        PutBigEndian(payload, address);
        return KindAAnswer(static_cast<u8>(command | 0x80), payload);
    }

    std::vector<u8> OnCommand(const KindAFrameIn& f)
    {
        const u8 c = f.command;
        const std::vector<u8>& p = f.payload;
        if (!f.sumOk) return KindAError(c, 0xC1);
        if (auto e = errorStatus.find(c); e != errorStatus.end()) return KindAError(c, e->second);
        switch (c) {
        case 0x00: return Ack(c);
        case 0x12: {
            if (p.size() != 8) return KindAError(c, 0xC2);
            const u32 start = BigEndian(p, 0), end = BigEndian(p, 4);
            erases.emplace_back(start, end);
            memory.erase(memory.lower_bound(start), memory.upper_bound(end));
            return Ack(c);
        }
        case 0x13:
            if (p.size() != 8) return KindAError(c, 0xC2);
            writeAddress_ = BigEndian(p, 0);
            writeEnd_ = BigEndian(p, 4);
            writes.emplace_back(writeAddress_, writeEnd_);
            writing_ = true;
            return Ack(c);
        case 0x14:
        case 0x15:
            if (p.size() != 8) return KindAError(c, 0xC2);
            readCommand_ = c;
            readAddress_ = BigEndian(p, 0);
            readEnd_ = BigEndian(p, 4);
            reading_ = true;
            return Ack(c);
        case 0x18: {
            if (p.size() != 8) return KindAError(c, 0xC2);
            std::vector<u8> out;
            PutBigEndian(out, Crc(BigEndian(p, 0), BigEndian(p, 4)));
            return KindAAnswer(c, out);
        }
        case 0x1B: ++recoveries; return Ack(c);
        case 0x30: {
            if (p.size() != 33) return KindAError(c, 0xC2);
            idKindsTried.push_back(p[0]);
            auto id = idCodes.find(p[0]);
            if (id == idCodes.end() || !std::equal(p.begin() + 1, p.end(), id->second.begin(), id->second.end())) {
                return KindAError(c, 0xDB);
            }
            return Ack(c);
        }
        case 0x32: {
            if (p.size() != 8) return KindAError(c, 0xC2);
            std::vector<u8> out;
            PutBigEndian(out, BigEndian(p, 4));
            PutBigEndian(out, peripheralMax);
            return KindAAnswer(c, out);
        }
        case 0x34:
            if (p.size() != 4) return KindAError(c, 0xC2);
            baudrates.push_back(BigEndian(p, 0));
            return Ack(c);
        case 0x3A: {
            std::vector<u8> out;
            for (u32 v : {inputMax, inputMin, cpuMax, cpuMin, peripheralMax}) PutBigEndian(out, v);
            out.push_back(reportedAreaCount != 0xFF ? reportedAreaCount : static_cast<u8>(areas.size()));
            out.push_back(deviceType);
            out.insert(out.end(), version, version + 3);
            return KindAAnswer(c, out);
        }
        case 0x3B: {
            if (p.size() != 1 || p[0] >= areas.size()) return KindAError(c, 0xD0);
            const Area& a = areas[p[0]];
            std::vector<u8> out = {a.kind};
            for (u32 v : {a.start, a.end, a.eraseUnit, a.writeUnit, a.readUnit, a.crcUnit}) PutBigEndian(out, v);
            return KindAAnswer(c, out);
        }
        case 0x3C:
            if (!gen2) break;
            svrParameters = p;
            return Ack(c);
        case 0x3D:
            if (!gen2) break;
            svrEnabled = true;
            return Ack(c);
        default: break;
        }
        return KindAError(c, 0xC0);
    }

    std::vector<u8> OnData(const KindAFrameIn& f)
    {
        const u8 c = f.command;
        if (!f.sumOk) return KindAError(c, 0xC1);
        if (c == 0x93) {
            ++aborts;
            writing_ = false;
            return Ack(c);
        }
        if (c == 0x13 && writing_) return WriteFrame(f.payload);
        const bool request = gen2 ? c == 0x63 && f.payload == std::vector<u8>{0x00}
                                  : c == readCommand_ && f.payload == std::vector<u8>(9, 0x00);
        if (!request) return KindAError(c, 0xC0);
        // A refused request is answered as an error of the read it asks data of.
        if (readRefusal) return KindAError(readCommand_, *readRefusal);
        if (!reading_) return KindAError(readCommand_, 0xC0);
        return ReadFrame();
    }

    std::vector<u8> WriteFrame(const std::vector<u8>& payload)
    {
        if (u64{writeAddress_} + payload.size() - 1 > writeEnd_) return KindAError(0x13, 0xC2);
        for (size_t i = 0; i < payload.size(); ++i) {
            const u32 a = writeAddress_ + static_cast<u32>(i);
            if (checkErased && memory.count(a) != 0) return FlashError(0x13, 0x00001000, a);
        }
        for (size_t i = 0; i < payload.size(); ++i) memory[writeAddress_ + static_cast<u32>(i)] = payload[i];
        writeAddress_ += static_cast<u32>(payload.size());
        if (writeAddress_ - 1 == writeEnd_) writing_ = false;
        return KindAAnswer(0x13, std::vector<u8>(9, 0x00));
    }

    std::vector<u8> ReadFrame()
    {
        if (auto skip = skips.find(readAddress_); skip != skips.end()) {
            std::vector<u8> count;
            PutBigEndian(count, skip->second);
            readAddress_ += skip->second;
            return KindAAnswer(0x70, count);
        }
        const u64 left = u64{readEnd_} - readAddress_ + 1;
        const u32 n = static_cast<u32>(std::min<u64>(readChunk, left));
        std::vector<u8> data;
        for (u32 i = 0; i < n; ++i) data.push_back(Byte(readAddress_ + i));
        readAddress_ += n;
        if (n == left) reading_ = false;
        return KindAAnswer(readCommand_, data);
    }

    std::mutex mutex_;
    std::vector<u8> stream_;
    bool writing_ = false;
    u32 writeAddress_ = 0, writeEnd_ = 0;
    bool reading_ = false;
    u8 readCommand_ = 0x15;
    u32 readAddress_ = 0, readEnd_ = 0;
};

}  // namespace sim
