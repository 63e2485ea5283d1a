/*
 * Bytes given to Out gather until a whole request is there. Handle then logs it, changes the
 * public fields as the command asks and queues an answer, which In hands out in pieces. Nothing
 * happens outside these calls, so a test sets fields before an exchange and reads them after it.
 * Two kinds of state decide what is accepted: the level, which must be 2 for the target-side
 * commands, and the monitor flags, which hold the 0x1C steps to their order. Numbers of more than
 * one byte are big-endian in both directions.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The emulator's firmware as the host sees it over its bulk endpoints:
// requests start with 0x28 and a command code, replies echo both and carry a
// 16-bit status. Written from the device side of the exchange; every request
// is logged. A test can make any command answer any status.
class EmulatorSim {
public:
    struct Request {
        uint8_t code;
        std::vector<uint8_t> bytes;  // the whole request as received
    };

    // Identity and state reported in the information record.
    uint8_t emulatorType = 0x12;
    uint16_t revision = 2;
    uint16_t rawBusVoltage = 3103;     // about 5.0 V in the Veska form
    uint16_t rawTargetVoltage = 0;     // 0: the target has no power
    bool targetFlag = false;
    uint32_t firmwareVersion = 0;
    bool fpgaConfigured = false;
    uint16_t fpgaVersion = 0;
    // Where the boot firmware holds its version word, and the FPGA version a download gives.
    uint32_t versionAddress = 0xFFF68000;
    uint16_t fpgaVersionAfterDownload = 0x0806;
    // Compared with the ID in the 6-byte 0x1C request; another ID makes that step and the 2-byte
    // step after it answer BAD_MONITOR.
    uint32_t expectedMonitorId = 0x564BFFFF;
    // Noxa and Durra: the 8-bit sum of the seed and every downloaded byte must be 0.
    bool checksumDownload = false;
    // Command 0x0D reports this as its first data byte. With seed 0x10, downloaded bytes must sum
    // to 0xF0 modulo 256, since 0x10 + 0xF0 wraps to 0.
    uint8_t checksumSeed = 0;
    // Worked out when a monitor download finishes, and only with checksumDownload set; otherwise
    // it keeps its last value.
    bool checksumFailed = false;

    // Firmware level: 0 boot firmware, 2 flash-programming firmware.
    uint8_t level = 0;
    // The waits and the timeout are only stored, so no exchange is delayed by them; usbt and
    // timeoutMs can be read back with 0x07 and 0x6C.
    uint32_t usbt = 0, timeoutMs = 0, dataWait = 0, frameWait = 0, baudDivisor = 0;
    uint16_t interfaceCode = 0;
    // Command 0x64 changes drive and level under a mask; portInput is changed by no command, so a
    // test sets what 0x65 reports there.
    uint16_t portDrive = 0, portLevel = 0, portInput = 0;
    uint8_t resetDrive = 0, resetLevel = 0;
    std::map<uint32_t, uint32_t> modes;
    uint8_t powerOn = 0;
    uint16_t powerVoltage = 0;
    bool swd = false;
    std::vector<uint16_t> modeEntry;
    std::vector<uint8_t> fpgaData;
    std::vector<uint8_t> monitorBlocks;  // bytes of every monitor download block, in order
    // Address of the first block since the last 2-byte 0x1C step, which empties monitorBlocks.
    uint32_t monitorFirstAddress = 0;
    std::map<uint32_t, uint32_t> apdp;  // (ap << 8 | register) -> value

    // Emulator memory (CPU_R, CPU_W, monitor downloads) and target memory (0x74, 0x75).
    std::map<uint32_t, uint8_t> memory;
    std::map<uint32_t, uint8_t> target;

    // What the target answers to a frame exchange: the bytes sent and the length asked.
    std::function<std::vector<uint8_t>(const std::vector<uint8_t>&, uint16_t)> targetReply;
    // Frames as the target would see them: one for each 0x68, and one for each unit of a 0x69
    // burst.
    std::vector<std::vector<uint8_t>> targetFrames;

    // Holds refused requests and those with a wrong first byte too; a monitor data block, which
    // has no code of its own, is logged as 0x1C.
    std::vector<Request> log;
    // Status word to answer for a command code; the reply keeps its normal length.
    std::map<uint8_t, uint16_t> statusFor;
    // Command codes whose reply echoes a different code.
    std::map<uint8_t, uint8_t> wrongEcho;
    // Largest reply piece one IN transfer delivers.
    int inPiece = 1 << 30;
    // Emulator memory reads answer with their first byte inverted.
    bool corruptReads = false;

    // A transfer may carry part of a request or several of them, so the loop handles whole
    // requests until the rest is incomplete. A 10-byte 0x67 request sent as 4 and then 6 bytes is
    // handled on the second call.
    void Out(const uint8_t* bytes, int length)
    {
        pending_.insert(pending_.end(), bytes, bytes + length);
        for (;;) {
            const std::optional<size_t> need = RequestLength(length);
            if (!need || pending_.size() < *need) return;
            std::vector<uint8_t> request(pending_.begin(), pending_.begin() + *need);
            pending_.erase(pending_.begin(), pending_.begin() + *need);
            Handle(request);
        }
    }

    // Returns the count, or -1 when nothing is queued.
    int In(uint8_t* buffer, int capacity)
    {
        if (replies_.empty()) return -1;
        // What does not fit stays queued for the next call. Replies are queued back to back
        // without a boundary, so one call can return the end of one reply and the start of the
        // next.
        const int n = std::min<int>({capacity, static_cast<int>(replies_.size()), inPiece});
        for (int i = 0; i < n; ++i) {
            buffer[i] = replies_.front();
            replies_.pop_front();
        }
        return n;
    }

    std::vector<uint8_t> Codes() const
    {
        std::vector<uint8_t> codes;
        for (const Request& r : log) codes.push_back(r.code);
        return codes;
    }

    size_t Count(uint8_t code) const
    {
        size_t n = 0;
        for (const Request& r : log) n += r.code == code;
        return n;
    }

    // Bytes never written read as 0xFF, so an untouched address gives 0xFFFFFFFF.
    uint32_t WordAt(uint32_t address) const
    {
        uint32_t v = 0;
        for (uint32_t i = 0; i < 4; ++i) v = v << 8 | ReadByte(memory, address + i);
        return v;
    }

    static uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
    static uint32_t Be32(const uint8_t* p)
    {
        return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
               static_cast<uint32_t>(p[2]) << 8 | p[3];
    }

private:
    // Looks up with find, so that reading an unwritten address adds no entry to the map.
    static uint8_t ReadByte(const std::map<uint32_t, uint8_t>& m, uint32_t a)
    {
        auto it = m.find(a);
        return it == m.end() ? 0xFF : it->second;
    }

    // Length of the request at the front of the pending bytes, once its head has arrived.
    std::optional<size_t> RequestLength(int transferLength) const
    {
        const std::vector<uint8_t>& p = pending_;
        // An announced monitor block has no 0x28 head, only a 4-byte address and a 4-byte length,
        // so this must come before the command switch, which would take an address byte for a
        // code. A length of 0x100 makes 264 bytes in all.
        if (monitorDataNext_) {
            if (p.size() < 8) return std::nullopt;
            return 8 + static_cast<size_t>(Be32(&p[4]));
        }
        if (p.size() < 2) return std::nullopt;
        // The total is computed before this lambda runs, so its own check comes too late to
        // protect reads of the head. That is why the cases below test the size first.
        auto with = [&](size_t head, size_t total) -> std::optional<size_t> {
            if (p.size() < head) return std::nullopt;
            return total;
        };
        switch (p[1]) {
        case 0x00: case 0x07: case 0x08: case 0x0D: case 0x65: case 0x6C: return 2;
        case 0x1D: case 0x70: return 3;
        case 0x0C: case 0x60: case 0x61: case 0x73: return 4;
        case 0x06: case 0x62: case 0x6B: case 0xEE: return 6;
        case 0x64: case 0x72: return 8;
        case 0x67: case 0x6D: return 10;
        case 0x75: return 11;
        case 0xD0: return 16;
        case 0x1C: return static_cast<size_t>(transferLength);  // 2, 4 or 6 bytes, one transfer each
        case 0x02: return p.size() < 6 ? std::nullopt : with(6, 6 + Be32(&p[2]));
        // The third byte counts 16-bit words: 3 words make 3 + 6 = 9 bytes.
        case 0x66: return p.size() < 3 ? std::nullopt : with(3, 3 + 2 * size_t{p[2]});
        case 0x68: return p.size() < 6 ? std::nullopt : with(6, 6 + size_t{Be16(&p[2])});
        // The expected reply stands before the data to send: 4 reply bytes and 256 data bytes make
        // 9 + 4 + 256 = 269.
        case 0x69: return p.size() < 9 ? std::nullopt : with(9, 9 + size_t{p[8]} + Be32(&p[4]));
        case 0x74: return p.size() < 11 ? std::nullopt : with(11, 11 + size_t{p[6]} * Be32(&p[7]));
        // The unit size is a shift: 16 units with shift 2 are 64 bytes, 80 with the head.
        case 0xD1: return p.size() < 16 ? std::nullopt : with(16, 16 + (size_t{Be32(&p[8])} << p[3]));
        // An unknown code has no known length, so all that is pending goes as one request and the
        // next transfer starts afresh.
        default: return p.size();
        }
    }

    // The status override is applied here, after the command has done its work, so a scripted
    // failure still leaves the command's changes in the fields. With dataFirst the status follows
    // the data instead of preceding it. A reply with 4 data bytes is 10 bytes long: head 2, status
    // 2, data 4, closing word 2.
    void Reply(uint8_t code, uint16_t status, const std::vector<uint8_t>& data, bool dataFirst)
    {
        auto it = statusFor.find(code);
        if (it != statusFor.end()) status = it->second;
        auto echo = wrongEcho.find(code);
        replies_.push_back(0x28);
        replies_.push_back(echo != wrongEcho.end() ? echo->second : code);
        auto put16 = [&](uint16_t v) {
            replies_.push_back(static_cast<uint8_t>(v >> 8));
            replies_.push_back(static_cast<uint8_t>(v));
        };
        if (!dataFirst) put16(status);
        replies_.insert(replies_.end(), data.begin(), data.end());
        if (dataFirst) put16(status);
        put16(0xABCD);  // closing word
    }

    void Ok(uint8_t code, uint16_t status = 0) { Reply(code, status, {}, false); }

    // Writes into existing elements, so the caller sizes the vector first.
    static void Put16(std::vector<uint8_t>& v, size_t at, uint16_t x)
    {
        v[at] = static_cast<uint8_t>(x >> 8);
        v[at + 1] = static_cast<uint8_t>(x);
    }
    static void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x)
    {
        for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (24 - 8 * i));
    }

    // Commands of the flash-programming firmware need level 2.
    static constexpr uint16_t WRONG_LEVEL = 0x0101;
    // Answered for a wrong monitor ID and for 0x1C steps that come out of order.
    static constexpr uint16_t BAD_MONITOR = 0x0201;

    void Handle(const std::vector<uint8_t>& r)
    {
        if (monitorDataNext_) {
            // Cleared with the first block, so each block needs its own announcing step.
            monitorDataNext_ = false;
            const uint32_t address = Be32(&r[0]);
            const uint32_t length = Be32(&r[4]);
            log.push_back({0x1C, r});
            if (!monitorReady_) return Ok(0x1C, BAD_MONITOR);
            if (monitorBlocks.empty()) monitorFirstAddress = address;
            monitorBlocks.insert(monitorBlocks.end(), r.begin() + 8, r.end());
            for (uint32_t i = 0; i < length; ++i) memory[address + i] = r[8 + i];
            return Ok(0x1C);
        }
        const uint8_t code = r[1];
        log.push_back({code, r});
        // Logged but left without a reply, so the host's next read finds nothing new queued.
        if (r[0] != 0x28) return;  // the firmware ignores anything else
        // Target-side commands need the flash-programming firmware.
        const bool programming = (code >= 0x60 && code <= 0x66) || code == 0x68 || code == 0x69 ||
                                 (code >= 0x70 && code <= 0x75);
        // A refusal keeps the command's normal reply length, with zeros as data, so a host reading
        // a fixed length still finds the status where it expects it.
        if (programming && level != 2) {
            if (code == 0x68 || code == 0x69 || code == 0x75) {
                return Reply(code, WRONG_LEVEL, std::vector<uint8_t>(DataFirstLength(r)), true);
            }
            const size_t data = code == 0x65 ? 8 : (code == 0x6C || code == 0x73) ? 4 : 0;
            return Reply(code, WRONG_LEVEL, std::vector<uint8_t>(data), false);
        }
        switch (code) {
        case 0x00: {
            // Index k here is reply byte k + 4, after the two echo bytes and the status; the
            // firmware version at 44 is therefore at reply bytes 48 to 51.
            std::vector<uint8_t> d(75, 0);  // reply bytes 4..78
            d[0] = emulatorType;
            Put16(d, 1, revision);
            Put16(d, 4, rawBusVoltage);
            d[8] = targetFlag ? 1 : 0;
            Put16(d, 9, rawTargetVoltage);
            Put32(d, 44, firmwareVersion);
            d[68] = fpgaConfigured ? 1 : 0;
            Put16(d, 69, fpgaVersion);
            return Reply(code, 0, d, false);
        }
        case 0x02: {
            // An empty download only clears the stored data; the configured flag and the version
            // stay as they were.
            const uint32_t length = Be32(&r[2]);
            if (length == 0) {
                fpgaData.clear();
            } else {
                fpgaData.assign(r.begin() + 6, r.end());
                fpgaConfigured = true;
                fpgaVersion = fpgaVersionAfterDownload;
            }
            return Ok(code);
        }
        case 0x06: usbt = Be32(&r[2]); return Ok(code);
        case 0x07: {
            std::vector<uint8_t> d(4);
            Put32(d, 0, usbt);
            return Reply(code, 0, d, false);
        }
        case 0x08: return Reply(code, 0, {0x00, 0x01}, false);
        // The voltage is a single byte here but a 16-bit number in 0xEE, though both end in the
        // same field.
        case 0x0C: powerOn = r[2]; powerVoltage = r[3]; return Ok(code);
        case 0xEE: powerOn = r[2]; powerVoltage = Be16(&r[3]); return Ok(code);
        case 0x0D: return Reply(code, 0, {checksumSeed, 0, static_cast<uint8_t>(checksumFailed ? 1 : 0), 0}, false);
        case 0x1C: return Monitor(r);
        case 0x1D: level = r[2]; return Ok(code);
        case 0xD0: {
            const uint32_t count = Be32(&r[8]) << r[3];
            const uint32_t address = Be32(&r[12]);
            // Two zero bytes precede the memory contents, so 4 units with shift 2 give 18 data
            // bytes.
            std::vector<uint8_t> d(2 + count, 0);
            for (uint32_t i = 0; i < count; ++i) d[2 + i] = ReadByte(memory, address + i);
            if (corruptReads && count != 0) d[2] = static_cast<uint8_t>(~d[2]);
            return Reply(code, 0, d, false);
        }
        case 0xD1: {
            const uint32_t count = Be32(&r[8]) << r[3];
            const uint32_t address = Be32(&r[12]);
            for (uint32_t i = 0; i < count; ++i) memory[address + i] = r[16 + i];
            return Ok(code);
        }
        case 0x60: resetDrive = r[2]; resetLevel = r[3]; return Ok(code);
        case 0x61: interfaceCode = Be16(&r[2]); return Ok(code);
        case 0x62: baudDivisor = Be32(&r[2]); return Ok(code);
        case 0x64: {
            // Bits outside the mask keep their value: level 0x00F0 with mask 0x000F and value
            // 0x0005 becomes 0x00F5.
            const uint16_t mask = Be16(&r[2]);
            portDrive = static_cast<uint16_t>((portDrive & ~mask) | (Be16(&r[4]) & mask));
            portLevel = static_cast<uint16_t>((portLevel & ~mask) | (Be16(&r[6]) & mask));
            return Ok(code);
        }
        case 0x65: {
            std::vector<uint8_t> d(8);
            Put16(d, 0, 0x5A5A);
            Put16(d, 2, portDrive);
            Put16(d, 4, portLevel);
            Put16(d, 6, portInput);
            return Reply(code, 0, d, false);
        }
        case 0x66:
            modeEntry.clear();
            for (size_t i = 0; i < r[2]; ++i) modeEntry.push_back(Be16(&r[3 + 2 * i]));
            return Ok(code);
        case 0x67: modes[Be32(&r[2])] = Be32(&r[6]); return Ok(code);
        case 0x68: {
            const uint16_t recvLength = Be16(&r[4]);
            std::vector<uint8_t> sent(r.begin() + 6, r.end());
            targetFrames.push_back(sent);
            std::vector<uint8_t> answer = targetReply ? targetReply(sent, recvLength) : std::vector<uint8_t>();
            // The host gets exactly the length it asked for: a short answer is padded with zeros
            // and a long one is cut.
            answer.resize(recvLength, 0);
            return Reply(code, 0, answer, true);
        }
        case 0x69: return Burst(r);
        case 0x6B: timeoutMs = Be32(&r[2]); return Ok(code);
        case 0x6C: {
            std::vector<uint8_t> d(4);
            Put32(d, 0, timeoutMs);
            return Reply(code, 0, d, false);
        }
        case 0x6D: dataWait = Be32(&r[2]); frameWait = Be32(&r[6]); return Ok(code);
        case 0x70: swd = r[2] == 0; return Ok(code);
        // AP 1 with register 0x0C is stored under key 0x10C, the same key that 0x73 reads.
        case 0x72: apdp[uint32_t{r[3]} << 8 | r[2]] = Be32(&r[4]); return Ok(code);
        case 0x73: {
            std::vector<uint8_t> d(4);
            // A register never written reads as 0, unlike memory's 0xFF, and the read leaves an
            // entry in the map.
            Put32(d, 0, apdp[uint32_t{r[3]} << 8 | r[2]]);
            return Reply(code, 0, d, false);
        }
        case 0x74: {
            const uint32_t address = Be32(&r[2]);
            const uint32_t bytes = r[6] * Be32(&r[7]);
            for (uint32_t i = 0; i < bytes; ++i) target[address + i] = r[11 + i];
            return Ok(code);
        }
        case 0x75: {
            const uint32_t address = Be32(&r[2]);
            std::vector<uint8_t> d(DataFirstLength(r));
            for (size_t i = 0; i < d.size(); ++i) d[i] = ReadByte(target, address + static_cast<uint32_t>(i));
            return Reply(code, 0, d, true);
        }
        default: return Ok(code, 0x0F0F);
        }
    }

    // Data length of the replies that put the status last, shared by normal answers and refusals
    // so that both have the same size. A burst's data is a 4-byte sent count followed by the
    // target's reply.
    static size_t DataFirstLength(const std::vector<uint8_t>& r)
    {
        switch (r[1]) {
        case 0x68: return Be16(&r[4]);
        case 0x69: return 4 + size_t{r[8]};
        default: return size_t{r[6]} * Be32(&r[7]);
        }
    }

    // The size of the request selects the step. A download runs: 6 bytes with the ID, 2 bytes to
    // start the monitor, then for each block 4 bytes with a zero word followed by the raw block,
    // and at the end 4 bytes with a nonzero word.
    void Monitor(const std::vector<uint8_t>& r)
    {
        switch (r.size()) {
        case 6:  // Init1 with the emulator ID
            monitorIdOk_ = Be32(&r[2]) == expectedMonitorId;
            return Ok(0x1C, monitorIdOk_ ? 0 : BAD_MONITOR);
        case 2:  // Init2: the monitor in emulator memory takes over
            monitorReady_ = monitorIdOk_;
            monitorBlocks.clear();
            return Ok(0x1C, monitorReady_ ? 0 : BAD_MONITOR);
        case 4:
            if (Be16(&r[2]) == 0) {
                if (!monitorReady_) return Ok(0x1C, BAD_MONITOR);
                monitorDataNext_ = true;
                return Ok(0x1C);
            }
            if (!monitorReady_) return Ok(0x1C, BAD_MONITOR);
            // Ends the download: more blocks need a new 2-byte step, though the ID stays accepted.
            monitorReady_ = false;
            if (checksumDownload) {
                uint8_t sum = checksumSeed;
                for (uint8_t b : monitorBlocks) sum = static_cast<uint8_t>(sum + b);
                // A bad sum does not change this step's status; the host learns of it only by
                // asking with 0x0D.
                checksumFailed = sum != 0;
            }
            // The version reported from now on is whatever emulator memory holds at
            // versionAddress, so a downloaded image sets it by its contents.
            firmwareVersion = WordAt(versionAddress);
            return Ok(0x1C);
        default: return Ok(0x1C, BAD_MONITOR);
        }
    }

    // Sends the data in frames of at most unit bytes and stops at the first reply that differs
    // from the expected one. With unit 256 and 600 bytes the frames are 256, 256 and 88; a wrong
    // reply to the second ends the burst with 512 sent. The status stays 0 even then, so the host
    // must compare the count and the last reply.
    void Burst(const std::vector<uint8_t>& r)
    {
        const uint16_t unit = Be16(&r[2]);
        const uint32_t sendLength = Be32(&r[4]);
        const uint8_t replyLength = r[8];
        const std::vector<uint8_t> expected(r.begin() + 9, r.begin() + 9 + replyLength);
        uint32_t sent = 0;
        std::vector<uint8_t> last(replyLength, 0);
        while (sent < sendLength) {
            const uint32_t n = std::min<uint32_t>(unit, sendLength - sent);
            std::vector<uint8_t> frame(r.begin() + 9 + replyLength + sent, r.begin() + 9 + replyLength + sent + n);
            targetFrames.push_back(frame);
            // Without a targetReply function every frame counts as answered correctly.
            last = targetReply ? targetReply(frame, replyLength) : expected;
            last.resize(replyLength, 0);
            // Added before the comparison, so the count includes the frame whose reply was wrong.
            sent += n;
            if (last != expected) break;
        }
        std::vector<uint8_t> d(4 + replyLength);
        Put32(d, 0, sent);
        std::copy(last.begin(), last.end(), d.begin() + 4);
        Reply(0x69, 0, d, true);
    }

    std::vector<uint8_t> pending_;
    std::deque<uint8_t> replies_;
    // Set by the announcing 0x1C step; while it is set, RequestLength and Handle both take the
    // next bytes as a raw block.
    bool monitorDataNext_ = false;
    bool monitorIdOk_ = false;
    bool monitorReady_ = false;
};
