/*
 * Consumes host bytes and returns the answers from the same call, so no thread or timer is
 * involved. While the boot ROM runs it takes the bytes first; what follows its closing 0x55 goes
 * into a stream from which frames are taken. Each frame passes injected failures and overrides
 * before the device's own handling. Commands that open a transfer or a challenge leave pending
 * state for the data frames after them, so their order matters. The public entry points take the
 * lock, but direct access to public fields does not, so touch those only while no other thread is
 * calling in.
 */
#pragma once

#include <cryptopp/aes.h>
#include <cryptopp/cmac.h>
#include <cryptopp/hmac.h>
#include <cryptopp/sha.h>

#include <array>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "sim/KindACodec.h"

namespace sim {

// A trust-zone or protect-zone device in boot mode, seen from the device's
// side of the framed protocol: signature and area records, the lifecycle
// state with protection and authentication levels, challenges and the
// check of their responses, boundaries, parameters and a small memory.
// Variant B speaks its own state and level codes and, until it holds its
// provisioning software, runs a boot ROM that takes a raw download.
// The transport is the caller's: Feed takes what the host sent, OnReset
// stands for the reset wire.
class TrustZoneSim {
public:
    // Besides the codes of B, the variants differ in key selectors, lock-bit size, area record
    // layout and the response algorithm. P has no keys for states 2 and 3.
    enum class Variant { A, B, P };

    struct Area {
        u8 kind;
        u32 start;
        u32 end;  // inclusive
        u32 erase;
        u32 write;
        u32 read;
        u32 sum;
    };

    explicit TrustZoneSim(Variant v) : variant(v)
    {
        deviceId.resize(16);
        // Gives the recognisable identifier A0, A1 and so on up to AF.
        for (u8 i = 0; i < 16; ++i) deviceId[i] = static_cast<u8>(0xA0 + i);
        // Code flash, and data flash (variant B: a configuration area).
        areas = {{0x00, 0x00000000, 0x0001FFFF, 0x2000, 0x80, 0x80, 0x2000},
                 {static_cast<u8>(v == Variant::B ? 0x20 : 0x10), 0x08000000, 0x08001FFF, 0x40, 0x04, 0x04, 0x40}};
    }

    std::vector<u8> Feed(const std::vector<u8>& chunk)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<u8> out;
        size_t used = 0;
        // The ROM may finish in the middle of a chunk. With 0x55 as the first byte it takes one
        // byte, and the rest is parsed as frames in this same call.
        if (rom_ != Rom::OFF) used = FeedRaw(chunk, out);
        stream_.insert(stream_.end(), chunk.begin() + used, chunk.end());
        while (auto frame = TakeKindAFrame(stream_)) {
            received.push_back(*frame);
            // A frame with a bad sum or a silenced command is still recorded in received, but gets
            // no answer and changes no device state.
            if (!frame->sumOk || silent.count(frame->command) != 0) continue;
            std::vector<u8> answer = Answer(*frame);
            out.insert(out.end(), answer.begin(), answer.end());
        }
        return out;
    }

    // The reset line released (level 2) while the boot ROM runs: it prompts.
    std::vector<u8> OnReset(u8 level)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A reset counts only before an image is under way; from the image phase on it returns
        // nothing and leaves the download as it is.
        if (level != 2 || (rom_ != Rom::IDLE && rom_ != Rom::HEADER)) return {};
        rom_ = Rom::HEADER;
        // Drops a partly received header, so the host can start again after the reset.
        raw_.clear();
        ++prompts;
        return {romPrompt};
    }

    // A line without a reset wire (a pty): the waiting boot ROM prompts by itself.
    std::vector<u8> PromptIfWaiting()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Unlike a reset, this must not disturb a header already arriving, so it prompts again
        // only while no header byte has come in.
        if (rom_ != Rom::IDLE && !(rom_ == Rom::HEADER && raw_.empty())) return {};
        rom_ = Rom::HEADER;
        ++prompts;
        return {romPrompt};
    }

    // Starts the device in its boot ROM, silent to frames until a download.
    void StartInBootRom()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Changes only the ROM phase; records of an earlier download, such as downloaded and
        // settled, keep their values.
        rom_ = Rom::IDLE;
    }
    bool InBootRom() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return rom_ != Rom::OFF;
    }

    // Identity.
    Variant variant;
    u32 maxBaudrate = 115200;
    u8 bootCode = 7;
    u8 version[3] = {1, 2, 3};
    std::vector<u8> deviceId;
    std::string productName = "LYX-SIM";
    std::vector<Area> areas;

    // Security state, in the library's numbering (the device's codes on the
    // wire for variant B).
    u8 state = 2;            // SSD
    // Smaller numbers are higher levels, which is why Challenge requires the target to be below
    // the current one.
    u8 protectionLevel = 4;  // level 0
    u8 authenticationLevel = 4;
    std::array<u16, 5> boundary = {0, 0, 0, 0, 0};
    // True is answered as 0x00 and false as 0xFF; a parameter never set reads as false.
    std::map<u8, bool> parameters;
    // A challenge that needs an identifier missing from this map is refused with 0xDA.
    std::map<u32, std::vector<u8>> keys;  // by key identifier (50 .. 63)
    bool hmac = false;                    // answers are HMAC-SHA256 over challenge and family constant
    std::vector<u8> familyConstant;
    std::vector<u8> challenge;  // fixed challenge; empty: a fresh one each time
    bool idProtected = false;
    std::vector<u8> idCode = std::vector<u8>(16, 0x5A);
    std::map<u32, u8> memory;
    // Largest number of data bytes in one read answer.
    u32 readChunk = 256;

    // The boot ROM.
    u8 romPrompt = 0x11;
    // Any value other than 0x06 makes the ROM refuse a valid header with that byte and go back to
    // waiting.
    u8 headerAnswer = 0x06;
    bool corruptSum = false;
    u32 settleNoise = 0;  // settling attempts answered with a wrong byte

    // Settings, keys and certificates as the device holds them, by command
    // and selector bytes (see SETTINGS and STORES below).
    std::map<std::vector<u8>, std::vector<u8>> settings;
    std::map<std::vector<u8>, std::vector<u8>> stored;
    u32 certificateValue = 0xFFFFFFFF;  // the answer to a certificate check
    bool verifyStored = false;          // key verifies fail for items never written
    std::vector<std::pair<u32, u32>> erases;
    u32 aborts = 0;

    // Failure injection, by command code: the error status is answered after
    // `passesBeforeError` successful commands of that code.
    std::map<u8, u8> errorStatus;
    std::map<u8, u32> passesBeforeError;
    std::set<u8> silent;
    // Applies to data frames as well as commands, and the replaced command has no effect on device
    // state.
    std::map<u8, std::vector<u8>> answersOverride;  // answer data in place of the device's own

    // What the device saw.
    std::vector<KindAFrameIn> received;
    std::vector<std::vector<u8>> responses;  // payloads of authentication responses
    std::vector<std::vector<u8>> challenges;
    u32 failedResponses = 0;
    bool unlocked = false;
    std::vector<u32> baudrates;
    std::vector<u8> endians;
    // External-memory boot programs of variant A: clock, mode byte, announced size and the bytes.
    struct ExternalBoot {
        u8 clock;
        u8 mode;
        u32 size;
        std::vector<u8> program;
    };
    std::vector<ExternalBoot> externalBoots;
    u32 prompts = 0;
    std::vector<u8> downloadHeader;
    std::vector<u8> downloadedImage;
    bool downloaded = false;
    bool settled = false;

private:
    // A successful download walks through these from IDLE to SETTLE_DONE and then to OFF. A
    // refused header or a checksum the host does not confirm leads back to IDLE, where a new
    // prompt is needed.
    enum class Rom { OFF, IDLE, HEADER, IMAGE, FINAL, SETTLE, SETTLE_DONE };
    // The single outstanding challenge. The level flag says whether target is an authentication
    // level or a lifecycle state, and a nonzero mode means the response is the key itself.
    struct Pending {
        bool active = false;
        bool level = false;
        u8 target = 0;
        u8 mode = 0;
        u32 keyId = 0;
        std::vector<u8> challenge;
    };

    // The device's own code tables.
    static constexpr std::pair<u8, u8> STATE_CODES[] = {{1, 0x7F}, {4, 0x32}, {6, 0x05},
                                                          {7, 0x28}, {8, 0x17}, {9, 0x23}};
    static constexpr std::pair<u8, u8> LEVEL_CODES[] = {{2, 0xA5}, {3, 0x05}, {4, 0x00}};

    // Translates the library's number into the wire code for variant B. State 6 becomes 0x05,
    // while state 2 has no entry and passes unchanged; other variants are not translated.
    template <size_t N>
    u8 Out(const std::pair<u8, u8> (&table)[N], u8 number) const
    {
        if (variant != Variant::B) return number;
        for (const auto& [n, c] : table)
            if (n == number) return c;
        return number;
    }
    // The reverse lookup, with the same fallback: on variant B wire code 0x32 becomes state 4, and
    // an unlisted code is kept as it is.
    template <size_t N>
    u8 In(const std::pair<u8, u8> (&table)[N], u8 code) const
    {
        if (variant != Variant::B) return code;
        for (const auto& [n, c] : table)
            if (c == code) return n;
        return code;
    }
    u8 StateOut(u8 s) const { return Out(STATE_CODES, s); }
    u8 StateIn(u8 c) const { return In(STATE_CODES, c); }
    u8 LevelOut(u8 l) const { return Out(LEVEL_CODES, l); }
    u8 LevelIn(u8 c) const { return In(LEVEL_CODES, c); }

    static std::vector<u8> Ack(u8 command) { return KindAAnswer(command, {0x00}); }
    // Marks an error by setting the top bit of the command, so 0x12 is answered as 0x92. The
    // status is followed by eight filler bytes.
    static std::vector<u8> Error(u8 command, u8 status)
    {
        return KindAAnswer(static_cast<u8>(command | 0x80), {status, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    }

    // Maps a target state to the identifier of the key that authorises it; 0 means no key does,
    // and Challenge then refuses.
    u32 StateKey(u8 target) const
    {
        switch (target) {
        case 0: return 50;
        case 2: return variant == Variant::P ? 0 : 52;
        case 3: return variant == Variant::P ? 0 : 53;
        case 7: return 57;
        case 8: return 58;
        default: return 0;
        }
    }

    std::vector<u8> Answer(const KindAFrameIn& f)
    {
        const u8 c = f.command;
        // Injected errors hit command frames only, so a transfer already open can still finish.
        // With a pass count of 2, the first two commands go on to normal handling and every later
        // one fails; without a count the first one fails.
        if (errorStatus.count(c) != 0 && !f.data) {
            if (passesBeforeError[c] == 0) return Error(c, errorStatus.at(c));
            --passesBeforeError[c];
        }
        // Must come before the split between data and command frames, since it covers both.
        if (answersOverride.count(c) != 0) return KindAAnswer(c, answersOverride.at(c));
        const std::vector<u8>& d = f.payload;
        if (f.data) return OnData(f);
        switch (c) {
        case 0x00: return idProtected && !unlocked ? Error(c, 0xD5) : Ack(c);
        case 0x2C: return KindAAnswer(c, {StateOut(state)});
        case 0x73: return KindAAnswer(c, {LevelOut(protectionLevel)});
        case 0x75: return KindAAnswer(c, {LevelOut(authenticationLevel)});
        // The payload length decides: 16 bytes are an ID code, anything else is treated as a
        // challenge request.
        case 0x30: return d.size() == 16 ? CheckId(d) : Challenge(d);
        case 0x71:
        case 0x50:
            // The request must name the current state in the device's own code. Both commands then
            // move to the second byte's state, and 0x50 also clears memory.
            if (d.size() != 2 || d[0] != StateOut(state)) return Error(c, 0xD0);
            state = StateIn(d[1]);
            if (c == 0x50) memory.clear();
            return Ack(c);
        case 0x72:
            if (d.size() != 2 || d[0] != LevelOut(protectionLevel)) return Error(c, 0xD0);
            protectionLevel = LevelIn(d[1]);
            return Ack(c);
        case 0x3A: return KindAAnswer(c, Signature());
        case 0x3B: return d.size() == 1 && d[0] < areas.size() ? KindAAnswer(c, AreaRecord(areas[d[0]])) : Error(c, 0xD0);
        case 0x4F: {
            std::vector<u8> out;
            for (u16 b : boundary) {
                out.push_back(static_cast<u8>(b >> 8));
                out.push_back(static_cast<u8>(b));
            }
            return KindAAnswer(c, out);
        }
        case 0x4E:
            if (d.size() != 10) return Error(c, 0xD0);
            // Five big-endian 16-bit values, so the bytes 12 34 become 0x1234.
            for (size_t i = 0; i < 5; ++i) boundary[i] = static_cast<u16>((d[2 * i] << 8) | d[2 * i + 1]);
            return Ack(c);
        case 0x51:
            if (d.size() != 2) return Error(c, 0xD0);
            parameters[d[0]] = d[1] == 0x00;
            return Ack(c);
        case 0x52: return KindAAnswer(c, {static_cast<u8>(parameters[d.empty() ? 0 : d[0]] ? 0x00 : 0xFF)});
        case 0x34:
            if (d.size() == 4) baudrates.push_back(BigEndian(d, 0));
            return Ack(c);
        case 0x36:
            if (variant == Variant::P && d.size() == 1) endians.push_back(d[0]);
            // The entry starts with an empty program; data frames with the same command code fill
            // it in OnData.
            if (variant == Variant::A && d.size() == 6) externalBoots.push_back({d[0], d[1], BigEndian(d, 2), {}});
            return Ack(c);
        case 0x15: return StartRead(d);
        case 0x12: return Erase(d);
        case 0x18: return Crc(d);
        case 0x27: return KindAAnswer(c, {static_cast<u8>(certificateValue >> 24), static_cast<u8>(certificateValue >> 16),
                                          static_cast<u8>(certificateValue >> 8), static_cast<u8>(certificateValue)});
        // Settings, stored items and unknown commands are all handled there.
        default: return Stores(f);
        }
    }

    std::vector<u8> OnData(const KindAFrameIn& f)
    {
        if (f.command == 0x30) return CheckResponse(f.payload);
        if (f.command == 0x15) return NextRead();
        // Appends to the most recent announcement, so a new 0x36 request starts a separate
        // program.
        if (f.command == 0x36 && !externalBoots.empty()) {
            std::vector<u8>& program = externalBoots.back().program;
            program.insert(program.end(), f.payload.begin(), f.payload.end());
            return Ack(f.command);
        }
        // An abort ends the pending transfer but keeps what was already stored.
        if (f.command == 0xFF) {
            ++aborts;
            pendingCommand_ = 0;
            return Ack(f.command);
        }
        // Data for a transfer that is not pending is acknowledged and otherwise ignored.
        if (f.command != pendingCommand_) return Ack(f.command);
        if (f.command == 0x13) {
            for (u8 b : f.payload) {
                // Checked per byte, so the part that fits is kept. For the range 0x100 to 0x103, a
                // five-byte frame stores four bytes and then answers 0xD0.
                if (writeAt_ > writeEnd_) return Error(0x13, 0xD0);
                memory[writeAt_++] = b;
            }
        } else {
            std::vector<u8>& data = stored[pendingKey_];
            // Items may span several frames, so payloads are appended in arrival order.
            data.insert(data.end(), f.payload.begin(), f.payload.end());
        }
        return Ack(f.command);
    }

    // Commands that set a value the matching query answers, and those that
    // announce data frames to keep or check a stored item. `selector` is the
    // number of leading request bytes that name the slot.
    struct Setting {
        u8 set;
        u8 get;
        u32 selector;
        u32 size;  // answer of a slot never set: this many zero bytes
    };
    // A verify code of 0 marks an item without a verify command. Code 0x00 itself never reaches
    // this table, because Answer handles it.
    struct Store {
        u8 write;
        u8 verify;
        u32 selector;
    };
    u32 LockBitSize() const { return variant == Variant::B ? 7 : 18; }
    u32 KeySelector() const { return variant == Variant::P ? 2 : 1; }

    std::vector<u8> Stores(const KindAFrameIn& f)
    {
        const u8 c = f.command;
        const std::vector<u8>& d = f.payload;
        const Setting table[] = {{0x4C, 0x4D, 0, 4}, {0x4A, 0x4B, 0, LockBitSize()}, {0x38, 0x39, 1, 0}};
        for (const Setting& s : table) {
            if (c != s.set && c != s.get) continue;
            if (d.size() < s.selector) return Error(c, 0xD0);
            // The slot is named by the query code even when setting, so both commands find the
            // same entry. Setting 0x38 with 05 AA stores AA under {39, 05}, and the query 0x39
            // with 05 returns AA.
            std::vector<u8> slot = {s.get};
            slot.insert(slot.end(), d.begin(), d.begin() + s.selector);
            if (c == s.set) {
                settings[slot] = std::vector<u8>(d.begin() + s.selector, d.end());
                return Ack(c);
            }
            if (c == s.get) {
                auto it = settings.find(slot);
                // An unset slot answers zeros of the table's size; for 0x39 that is empty data.
                return KindAAnswer(c, it != settings.end() ? it->second : std::vector<u8>(s.size, 0));
            }
        }
        const Store stores[] = {{0x13, 0, 0},
                                {0x28, 0x29, KeySelector()},
                                {0x2E, 0x2F, variant == Variant::B ? 2u : 1u},
                                {0x26, 0, 0},
                                {0x2A, 0x2B, 5}};
        for (const Store& s : stores) {
            if (c != s.write && c != s.verify) continue;
            if (d.size() < s.selector) return Error(c, 0xD0);
            std::vector<u8> key = {s.write};
            // The item is keyed by its write code plus the selector bytes, so a verify looks up
            // what the write stored.
            key.insert(key.end(), d.begin(), d.begin() + s.selector);
            // A verify checks only that the item was written, not its contents, and only when
            // verifyStored is set.
            if (c == s.verify) return !verifyStored || stored.count(key) != 0 ? Ack(c) : Error(c, 0xE2);
            if (c == 0x13) {
                if (d.size() != 8) return Error(c, 0xD0);
                // For memory writes the eight bytes are the start and the inclusive end address,
                // which OnData enforces.
                writeAt_ = BigEndian(d, 0);
                writeEnd_ = BigEndian(d, 4);
            } else {
                // Announcing an item again empties it first; otherwise a second write would append
                // to the old contents.
                stored[key].clear();
            }
            if (c == 0x26) stored[key] = d;  // the request's lengths, then the certificates
            // Stays set after the data has arrived, until another store command replaces it or an
            // abort clears it.
            pendingCommand_ = c;
            pendingKey_ = key;
            return Ack(c);
        }
        // Commands this class does not know are acknowledged rather than refused.
        return Ack(c);
    }

    std::vector<u8> Erase(const std::vector<u8>& d)
    {
        if (d.size() != 8) return Error(0x12, 0xD0);
        const u32 start = BigEndian(d, 0), end = BigEndian(d, 4);
        erases.push_back({start, end});
        // upper_bound makes the end address inclusive. Removed entries read as 0xFF from then on.
        memory.erase(memory.lower_bound(start), memory.upper_bound(end));
        return Ack(0x12);
    }

    // The device's range CRC: CRC-32/MPEG-2 (polynomial 0x04C11DB7, most
    // significant bit first, initial value all ones, no final inversion),
    // erased bytes reading 0xFF.
    std::vector<u8> Crc(const std::vector<u8>& d)
    {
        if (d.size() != 8) return Error(0x18, 0xD0);
        u32 crc = 0xFFFFFFFF;
        // The 64-bit counter lets a range ending at 0xFFFFFFFF finish, where a 32-bit one would
        // wrap and loop forever. A range whose end lies below its start leaves the initial value
        // as the result.
        for (u64 a = BigEndian(d, 0); a <= BigEndian(d, 4); ++a) {
            auto it = memory.find(static_cast<u32>(a));
            crc ^= u32{it != memory.end() ? it->second : u8{0xFF}} << 24;
            // The negated top bit is a mask of all ones or all zeros, so the polynomial is applied
            // only when a one is shifted out.
            for (int k = 0; k < 8; ++k) crc = (crc << 1) ^ (0x04C11DB7u & (0u - (crc >> 31)));
        }
        std::vector<u8> out;
        PutBigEndian(out, crc);
        return KindAAnswer(0x18, out);
    }

    std::vector<u8> Signature() const
    {
        std::vector<u8> out;
        PutBigEndian(out, maxBaudrate);
        out.push_back(static_cast<u8>(areas.size()));
        out.push_back(bootCode);
        out.insert(out.end(), version, version + 3);
        out.insert(out.end(), deviceId.begin(), deviceId.end());
        std::string name = productName;
        // The field is fixed at 16 bytes: shorter names are padded with zeros, longer ones cut.
        name.resize(16, '\0');
        out.insert(out.end(), name.begin(), name.end());
        return out;
    }

    std::vector<u8> AreaRecord(const Area& a) const
    {
        std::vector<u8> out;
        // Only variant P puts an extra zero byte ahead of the record.
        if (variant == Variant::P) out.push_back(0x00);
        out.push_back(a.kind);
        for (u32 v : {a.start, a.end, a.erase, a.write, a.read, a.sum}) PutBigEndian(out, v);
        return out;
    }

    std::vector<u8> CheckId(const std::vector<u8>& id)
    {
        if (id != idCode) return Error(0x30, 0xDB);
        // Lets command 0x00 succeed on an ID-protected device; nothing in this class clears it
        // again.
        unlocked = true;
        return Ack(0x30);
    }

    // A request whose first byte is the authentication level and whose
    // target is a higher level raises the level; otherwise the bytes are
    // the current and the wanted lifecycle state.
    std::vector<u8> Challenge(const std::vector<u8>& d)
    {
        if (d.size() != 3) return Error(0x30, 0xD0);
        // Any well-sized request discards the previous challenge, even if the new one is then
        // refused.
        pending_ = Pending{};
        const u8 levelFrom = LevelIn(d[0]), levelTo = LevelIn(d[1]);
        // The level reading is tried first. On variant A at level 4, the bytes 4, 2 ask for level
        // 2 with key 62. In state 2, the bytes 2, 3 do not match level 4, so they are read as a
        // move to state 3 with key 53.
        if (levelFrom == authenticationLevel && (levelTo == 2 || levelTo == 3) && levelTo < levelFrom) {
            pending_.level = true;
            pending_.target = levelTo;
            pending_.keyId = levelTo == 2 ? 62 : 63;
        } else if (StateIn(d[0]) == state) {
            pending_.target = StateIn(d[1]);
            pending_.keyId = StateKey(pending_.target);
        }
        // An identifier of 0 covers both a request that matched neither reading and a target
        // without a key.
        if (pending_.keyId == 0 || keys.count(pending_.keyId) == 0) return Error(0x30, 0xDA);
        pending_.mode = d[2];
        pending_.challenge = challenge;
        // A fixed challenge is used only if it is exactly 16 bytes. Otherwise the bytes come from
        // a counter with a constant start, so a fresh simulator repeats the same sequence in each
        // run.
        if (pending_.challenge.size() != 16) {
            pending_.challenge.resize(16);
            for (u8& b : pending_.challenge) b = static_cast<u8>(counter_ = counter_ * 1103515245u + 12345u) ^ 0x3C;
        }
        // Set only after all checks have passed, so a refused request leaves nothing to respond
        // to.
        pending_.active = true;
        challenges.push_back(pending_.challenge);
        return KindAAnswer(0x30, pending_.challenge);
    }

    std::vector<u8> Expected() const
    {
        // Relies on Challenge having checked that the key exists; at would throw otherwise.
        const std::vector<u8>& key = keys.at(pending_.keyId);
        const bool useHmac = hmac && variant == Variant::A;
        // A nonzero mode skips the calculation and expects the plain key.
        if (pending_.mode != 0) return key;
        std::vector<u8> mac;
        if (useHmac) {
            CryptoPP::HMAC<CryptoPP::SHA256> h(key.data(), key.size());
            // The order matters: challenge first, then the family constant.
            h.Update(pending_.challenge.data(), pending_.challenge.size());
            h.Update(familyConstant.data(), familyConstant.size());
            mac.resize(h.DigestSize());
            h.Final(mac.data());
        } else {
            CryptoPP::CMAC<CryptoPP::AES> m(key.data(), key.size());
            m.Update(pending_.challenge.data(), pending_.challenge.size());
            mac.resize(m.DigestSize());
            m.Final(mac.data());
        }
        return mac;
    }

    std::vector<u8> CheckResponse(const std::vector<u8>& response)
    {
        responses.push_back(response);
        // A response of the wrong length leaves the challenge open, while one of 32 bytes uses it
        // up, right or wrong.
        if (!pending_.active || response.size() != 32) return Error(0x30, 0xD0);
        pending_.active = false;
        std::vector<u8> expected = Expected();
        // A 16-byte CMAC is filled up with sixteen 0xFF bytes, an HMAC-SHA256 already has 32, and
        // a longer plain key is cut to 32.
        expected.resize(32, 0xFF);
        if (response != expected) {
            ++failedResponses;
            return Error(0x30, 0xDB);
        }
        if (pending_.level) {
            authenticationLevel = pending_.target;
        } else {
            state = pending_.target;
        }
        return Ack(0x30);
    }

    std::vector<u8> StartRead(const std::vector<u8>& d)
    {
        if (d.size() != 8) return Error(0x15, 0xD0);
        readAt_ = BigEndian(d, 0);
        readEnd_ = BigEndian(d, 4);
        if (readEnd_ < readAt_) return Error(0x15, 0xD0);
        // The first chunk is the answer to the read command; each later data frame fetches the
        // next one.
        return NextRead();
    }

    std::vector<u8> NextRead()
    {
        std::vector<u8> out;
        // A 600-byte read yields 256, 256 and 88 bytes, and a further request gets an empty
        // answer.
        while (out.size() < readChunk && readAt_ <= readEnd_) {
            auto it = memory.find(readAt_);
            out.push_back(it != memory.end() ? it->second : 0xFF);
            // Leaves before the wrapped address can satisfy the loop condition again.
            if (readAt_++ == 0xFFFFFFFF) break;
        }
        return KindAAnswer(0x15, out);
    }

    // Takes bytes while the boot ROM runs; returns how many it took.
    size_t FeedRaw(const std::vector<u8>& chunk, std::vector<u8>& out)
    {
        for (size_t i = 0; i < chunk.size(); ++i) {
            const u8 b = chunk[i];
            switch (rom_) {
            case Rom::HEADER:
                raw_.push_back(b);
                if (raw_.size() == 6) OnHeader(out);
                break;
            case Rom::IMAGE:
                // Completion is checked after each byte, so the size must be at least one here;
                // OnHeader deals with an empty image.
                downloadedImage.push_back(b);
                if (downloadedImage.size() == imageSize_) SendSum(out);
                break;
            case Rom::FINAL:
                // The host confirms the checksum with 0x06; any other byte abandons the download.
                if (b == 0x06) {
                    downloaded = true;
                    rom_ = Rom::SETTLE;
                    raw_.clear();
                } else {
                    rom_ = Rom::IDLE;
                }
                break;
            case Rom::SETTLE:
                raw_.push_back(b);
                // Settling works on groups of three bytes. Three zeros get an answer, while any
                // other group is dropped silently.
                if (raw_.size() == 3) {
                    const bool zeros = raw_ == std::vector<u8>{0, 0, 0};
                    raw_.clear();
                    if (zeros && settleNoise != 0) {
                        --settleNoise;
                        out.push_back(0xEE);
                    } else if (zeros) {
                        out.push_back(0x00);
                        rom_ = Rom::SETTLE_DONE;
                    }
                }
                break;
            case Rom::SETTLE_DONE:
                if (b == 0x55) {
                    settled = true;
                    rom_ = Rom::OFF;
                    // Reports the bytes used so far, including this one, so Feed passes the
                    // remainder to the frame parser. The 0x55 itself gets no answer.
                    return i + 1;
                }
                break;
            default: break;  // a waiting boot ROM ignores the line
            }
        }
        return chunk.size();
    }

    void OnHeader(std::vector<u8>& out)
    {
        downloadHeader = raw_;
        raw_.clear();
        const bool valid = downloadHeader[0] == 0x01 && (downloadHeader[1] == 0x5A || downloadHeader[1] == 0x00);
        if (!valid || headerAnswer != 0x06) {
            // A malformed header is always refused with 0x15; the configured answer applies only
            // to a well-formed one.
            out.push_back(valid ? headerAnswer : 0x15);
            rom_ = Rom::IDLE;
            return;
        }
        // The size is a 24-bit little-endian value in the last three header bytes: 00 10 00 means
        // 4096.
        imageSize_ = u32{downloadHeader[3]} | (u32{downloadHeader[4]} << 8) | (u32{downloadHeader[5]} << 16);
        downloadedImage.clear();
        out.push_back(0x06);
        rom_ = Rom::IMAGE;
        // With no image byte to come, nothing would trigger the checksum later, so it is sent at
        // once.
        if (imageSize_ == 0) SendSum(out);
    }

    void SendSum(std::vector<u8>& out)
    {
        u8 sum = 0;
        // The checksum is the XOR of all image bytes: 12 and 34 give 26, sent as D9 when
        // corruption is requested.
        for (u8 x : downloadedImage) sum ^= x;
        out.push_back(corruptSum ? static_cast<u8>(sum ^ 0xFF) : sum);
        rom_ = Rom::FINAL;
    }

    // Mutable so that the const InBootRom can lock it. It is not recursive, so the private helpers
    // run under the caller's lock and must not call the public entry points.
    mutable std::mutex mutex_;
    std::vector<u8> stream_;
    Pending pending_;
    u32 counter_ = 0x2468ACE;
    u32 readAt_ = 0;
    u32 readEnd_ = 0;
    // 64 bits wide so that a write ending at 0xFFFFFFFF can step past its end instead of wrapping
    // to 0.
    u64 writeAt_ = 0;
    u64 writeEnd_ = 0;
    u8 pendingCommand_ = 0;
    std::vector<u8> pendingKey_;
    Rom rom_ = Rom::OFF;
    // Shared by header collection and settling, so it has to be emptied between the two.
    std::vector<u8> raw_;
    u32 imageSize_ = 0;
};

}  // namespace sim
