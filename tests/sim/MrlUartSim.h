#pragma once

#include <array>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "api/core/Types.h"

namespace sim {

// An MRL device on its serial port, from the device side: the boot ROM that
// announces itself with STX and takes a program (SOH, 16- or 24-bit length,
// ACK, the bytes, their XOR, the host's ACK), then the SDK boot loader that
// takes framed commands (a 4-byte head, a data block under CRC-16 with
// ACK/NAK, replies announced by length and checked by the host's CRC) over
// an external serial flash and an OTP store.
class MrlUartSim {
public:
    static constexpr u8 STX = 0x02, SOH = 0x01, ACK = 0x06, NAK = 0x15;

    // With octal SPI the loader takes the OQSPI commands, whose erase shares
    // its code with the eFlash write of the other loaders.
    explicit MrlUartSim(u32 flashSize = 0x800000, bool octal = true) : flash(flashSize, 0xFF), octal_(octal) {}

    // Unasked bytes: the boot ROM's STX while it waits for a program.
    std::vector<u8> Tick()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stage_ == Stage::Rom && in_.empty()) return {STX};
        return {};
    }

    std::vector<u8> Feed(const std::vector<u8>& chunk)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        in_.insert(in_.end(), chunk.begin(), chunk.end());
        std::vector<u8> out;
        while (Step(out)) {
        }
        return out;
    }

    bool LoaderRunning() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return stage_ != Stage::Rom && stage_ != Stage::RomCode && stage_ != Stage::RomAck;
    }

    std::vector<u8> flash;
    std::array<u8, 3> jedec = {0xC2, 0x28, 0x17};
    std::map<u32, u8> otp;
    std::vector<u8> uploaded;          // the program the boot ROM took
    int badDownloadChecksums = 0;      // downloads answered with a wrong XOR
    std::vector<u8> commands;          // codes of the loader commands executed
    u32 erases = 0;

private:
    enum class Stage { Rom, RomCode, RomAck, Head, Data, DataAck, ReplyAck, ReplyCrc };

    static u16 Crc16(const u8* bytes, size_t n)
    {
        u16 crc = 0xFFFF;
        for (size_t i = 0; i < n; ++i) {
            crc ^= static_cast<u16>(bytes[i] << 8);
            for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? static_cast<u16>(crc << 1 ^ 0x1021) : static_cast<u16>(crc << 1);
        }
        return crc;
    }

    static u32 U32(const std::vector<u8>& b, size_t at)
    {
        return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<u32>(b[at + 3]) << 24;
    }

    std::vector<u8> Take(size_t n)
    {
        std::vector<u8> bytes(in_.begin(), in_.begin() + static_cast<long>(n));
        in_.erase(in_.begin(), in_.begin() + static_cast<long>(n));
        return bytes;
    }

    // One step of the state machine; false when it needs more bytes.
    bool Step(std::vector<u8>& out)
    {
        switch (stage_) {
        case Stage::Rom: {
            if (in_.size() < 3) return false;
            if (in_[0] != SOH) {
                in_.pop_front();
                return true;
            }
            if (in_[1] == 0 && in_[2] == 0) {
                if (in_.size() < 6) return false;
                const std::vector<u8> h = Take(6);
                expected_ = h[3] | h[4] << 8 | h[5] << 16;
            } else {
                const std::vector<u8> h = Take(3);
                expected_ = h[1] | h[2] << 8;
            }
            out.push_back(ACK);
            stage_ = Stage::RomCode;
            return true;
        }
        case Stage::RomCode: {
            if (in_.size() < expected_) return false;
            uploaded = Take(expected_);
            u8 sum = 0;
            for (u8 b : uploaded) sum ^= b;
            out.push_back(badDownloadChecksums > 0 ? static_cast<u8>(sum ^ 0xFF) : sum);
            // After a damaged download the boot ROM starts over.
            stage_ = badDownloadChecksums > 0 ? Stage::Rom : Stage::RomAck;
            if (badDownloadChecksums > 0) --badDownloadChecksums;
            return true;
        }
        case Stage::RomAck: {
            if (in_.empty()) return false;
            const u8 b = Take(1)[0];
            if (b != ACK) {
                stage_ = Stage::Rom;
                return true;
            }
            // The loader runs and announces its version 1.0.
            out.insert(out.end(), {STX, SOH, 0x01, 0x00});
            stage_ = Stage::Head;
            return true;
        }
        case Stage::Head: {
            if (in_.size() < 4) return false;
            head_ = Take(4);
            if (head_[0] != SOH) {
                out.push_back(NAK);
                return true;
            }
            out.push_back(ACK);
            expected_ = head_[2] | head_[3] << 8;
            data_.clear();
            if (expected_ == 0) {
                Execute(out);
            } else {
                stage_ = Stage::Data;
            }
            return true;
        }
        case Stage::Data: {
            if (in_.size() < expected_) return false;
            data_ = Take(expected_);
            const u16 crc = Crc16(data_.data(), data_.size());
            out.insert(out.end(), {ACK, static_cast<u8>(crc), static_cast<u8>(crc >> 8)});
            stage_ = Stage::DataAck;
            return true;
        }
        case Stage::DataAck: {
            if (in_.empty()) return false;
            stage_ = Stage::Head;
            if (Take(1)[0] == ACK) Execute(out);
            return true;
        }
        case Stage::ReplyAck: {
            if (in_.empty()) return false;
            if (Take(1)[0] != ACK) {
                stage_ = Stage::Head;
                return true;
            }
            out.insert(out.end(), reply_.begin(), reply_.end());
            stage_ = Stage::ReplyCrc;
            return true;
        }
        case Stage::ReplyCrc: {
            if (in_.size() < 2) return false;
            const std::vector<u8> theirs = Take(2);
            const u16 crc = Crc16(reply_.data(), reply_.size());
            out.push_back((theirs[0] | theirs[1] << 8) == crc ? ACK : NAK);
            stage_ = Stage::Head;
            return true;
        }
        }
        return false;
    }

    void Reply(std::vector<u8>& out, std::vector<u8> bytes)
    {
        reply_ = std::move(bytes);
        out.insert(out.end(), {ACK, static_cast<u8>(reply_.size()), static_cast<u8>(reply_.size() >> 8)});
        stage_ = Stage::ReplyAck;
    }

    bool InFlash(u64 address, u64 count) const { return address + count <= flash.size(); }

    void Execute(std::vector<u8>& out)
    {
        const u8 code = head_[1];
        commands.push_back(code);
        stage_ = Stage::Head;
        const bool erase = code == 0x04 || (octal_ && code == 0x15);
        const bool write = code == 0x12 || code == 0x1A;
        const bool read = code == 0x08 || code == 0x16;
        if (erase) {
            const u32 address = U32(data_, 0), size = U32(data_, 4);
            ++erases;
            if (!InFlash(address, size)) return out.push_back(NAK);
            std::fill(flash.begin() + address, flash.begin() + address + size, 0xFF);
            return out.push_back(ACK);
        }
        if (write) {
            const u32 address = U32(data_, 1);
            const size_t n = data_.size() - 5;
            if (!InFlash(address, n)) return out.push_back(NAK);
            for (size_t i = 0; i < n; ++i) flash[address + i] &= data_[5 + i];  // programming clears bits only
            return out.push_back(ACK);
        }
        if (read) {
            const u32 address = U32(data_, 0);
            const u32 count = data_[4] | data_[5] << 8;
            if (!InFlash(address, count)) return out.push_back(NAK);
            return Reply(out, std::vector<u8>(flash.begin() + address, flash.begin() + address + count));
        }
        switch (code) {
        case 0x07: {  // OTP read by 32-bit words
            const u32 word = U32(data_, 0);
            const u32 words = data_[4] | data_[5] << 8;
            std::vector<u8> bytes;
            for (u32 i = 0; i < words * 4; ++i) {
                auto it = otp.find(word * 4 + i);
                bytes.push_back(it == otp.end() ? 0xFF : it->second);
            }
            return Reply(out, bytes);
        }
        case 0x06: {  // OTP write
            const u32 word = U32(data_, 0);
            for (size_t i = 4; i < data_.size(); ++i) otp[word * 4 + static_cast<u32>(i - 4)] = data_[i];
            return out.push_back(ACK);
        }
        case 0x10:
        case 0x19: return Reply(out, {0x00, jedec[0], jedec[1], jedec[2]});
        case 0x0C: std::fill(flash.begin(), flash.end(), 0xFF); return;
        case 0x20:
        case 0x30: return;
        default: return out.push_back(NAK);
        }
    }

    mutable std::mutex mutex_;
    const bool octal_;
    Stage stage_ = Stage::Rom;
    std::deque<u8> in_;
    size_t expected_ = 0;
    std::vector<u8> head_;
    std::vector<u8> data_;
    std::vector<u8> reply_;
};

}  // namespace sim
