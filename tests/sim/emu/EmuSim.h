#pragma once

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

// The emulator on the far side of the debugger host's transport, written from
// the emulator's side of the command protocol: it takes the host's byte
// stream, cuts it into commands (a 16-bit word and its big-endian
// parameters), and answers each with the echoed word, a 16-bit status, the
// reply data and a 16-bit end code. Commands are rows of a table (parameter
// length and handler), so later command sets add rows. Every command is
// logged; faults can be injected per command word or per host callback.
namespace emusim {

// The host callbacks a test can make fail.
enum class Callback { Send, Receive, ReceiveBulk, Polling, TimeOut, TransferSize };

// A command's answer before faults are applied.
struct Reply {
    std::vector<uint8_t> data;
    bool reservedWord = false;  // emulator-memory replies carry a 16-bit word after the status
    uint16_t endCode = 0;
    bool endCodeOnly = false;  // the trace mode and cycle count replies: no echo, no status
    std::optional<uint16_t> status{};  // a failing status the command reports
    bool noEndCode = false;            // the reply ends after its data
};

// Per command word: what the emulator answers instead of its normal reply.
struct Fault {
    std::optional<uint16_t> echo{};
    std::optional<uint16_t> status{};
    std::optional<uint16_t> haltCode{};  // with status 0x1100
    std::optional<uint16_t> endCode{};
    bool dataWithStatus = false;         // a warning status still carries the data
    std::vector<uint8_t> staleBefore{};  // bytes of an earlier broken exchange
};

struct Logged {
    uint16_t word;
    std::vector<uint8_t> params;
    std::chrono::steady_clock::time_point when = std::chrono::steady_clock::now();
};

class EmuSim {
public:
    static constexpr uint16_t kHalted = 0x1100;
    static constexpr uint16_t kUnknownCommand = 0x7F01;

    // Emulator information as the emulator reports it; the named fields are
    // written over `einf` when it is sent.
    std::array<uint8_t, 75> einf{};
    uint8_t type = 5;
    uint16_t rawVbus = 2700;
    uint16_t rawUvcc = 0;
    uint8_t stateE = 0;

    uint16_t usbSpeed = 2;
    uint32_t transferSize = 0;
    uint16_t emulatorTimeout = 5;
    uint8_t level = 0;
    std::array<uint8_t, 4> sums{};
    std::map<uint32_t, uint8_t> memory;  // emulator-internal memory, 0 where unset
    uint8_t powerSource = 0;
    // Target memory behind the memory commands, 0 where unset. A unit of 2 or
    // 4 bytes is a number on the wire (most significant byte first) and the
    // target's bus lays it down least significant byte first.
    std::map<uint32_t, uint8_t> target;
    // Target bytes that read back with this value whatever was written.
    std::map<uint32_t, uint8_t> stuck;
    // Internal flash blocks (start and size) that the flash write start
    // erases when they are on its list.
    std::map<uint32_t, uint32_t> flashBlocks;
    // The debug settings the emulator holds (clock change, flash write 1 and 2, option byte).
    std::array<uint8_t, 4> dbgHeld{};
    uint32_t selectIdArea = 0x100000;
    bool corruptSelectId = false;  // the stored select ID differs from what was sent
    // The share of a requested supply voltage that the target reaches.
    double supplyReached = 1.0;
    // The emulator's trace hardware: the last trace mode byte and the 2 KB
    // blocks of its trace memory (0 where unset), as they travel.
    std::vector<uint8_t> traceModes;
    std::map<uint32_t, std::vector<uint8_t>> traceBlocks;
    std::map<uint32_t, uint32_t> traceCycles;
    // Debug authentication: the challenge the emulator hands out (also on
    // the boot connection), the response it accepts, the access level it
    // grants and the result byte of a level without a challenge.
    std::array<uint8_t, 16> authChallenge{};
    std::vector<uint8_t> authExpected;
    uint8_t authGranted = 1;
    uint8_t authResult = 1;
    bool bootConnected = false;
    bool bootAuthenticated = false;
    // Devices on the target's bus (external flash chips): a unit they claim
    // is written to or read from them instead of `target`. Values are the
    // unit as a number, as on the wire.
    std::function<bool(uint32_t address, uint32_t unit, uint32_t value)> busWrite;
    std::function<std::optional<uint32_t>(uint32_t address, uint32_t unit)> busRead;

    // What the host side saw.
    std::vector<unsigned long> hostTimeouts;
    std::vector<unsigned long> hostTransferSizes;
    std::vector<std::vector<uint8_t>> sends;
    std::map<Callback, int> calls;

    // The MCU state a status read reports (1 to 4 block flash and MRAM writes).
    uint8_t mcuState = 0;
    std::map<uint16_t, Fault> faults;
    std::map<Callback, int> failAt;  // the Nth call (1-based) of that callback fails
    std::optional<long> bulkCount;   // the count the bulk receive reports
    // At most this many bytes per bulk receive, as one USB transfer of the
    // host carries them; unset: whatever is waiting, up to the count asked.
    std::optional<long> bulkTransfer;
    std::vector<Logged> log;

    EmuSim() { BuildCommandTable(); }

    // The logged commands with this word, in the order they came.
    std::vector<const Logged*> Sent(uint16_t word) const
    {
        std::vector<const Logged*> found;
        for (const Logged& l : log) {
            if (l.word == word) found.push_back(&l);
        }
        return found;
    }
    ~EmuSim()
    {
        if (active == this) {
            active = nullptr;
        }
    }
    EmuSim(const EmuSim&) = delete;
    EmuSim& operator=(const EmuSim&) = delete;

    // The callbacks have no context pointer: one simulator is live at a time.
    void Attach() { active = this; }
    static inline EmuSim* active = nullptr;

    std::vector<uint16_t> Words() const
    {
        std::vector<uint16_t> words;
        for (const Logged& l : log) {
            words.push_back(l.word);
        }
        return words;
    }

    // Bytes queued for the host that it has not read yet.
    size_t Pending() const { return outbound_.size(); }
    // Drops every answer the host has not read.
    void Discard() { outbound_.clear(); }
    // Queues raw bytes, as a broken earlier exchange would leave them.
    void Queue(const std::vector<uint8_t>& bytes) { outbound_.insert(outbound_.end(), bytes.begin(), bytes.end()); }

    static double Volts(uint16_t raw) { return raw / 4096.0 * 3.3 * 2; }
    static uint16_t Raw(double volts) { return uint16_t(std::lround(volts / 6.6 * 4096)); }

    // Command rows: how many parameter bytes follow the word, given those
    // already received, and the handler.
    struct Command {
        std::function<size_t(const std::vector<uint8_t>& params)> length;
        std::function<Reply(const std::vector<uint8_t>& params)> handle;
    };
    std::map<uint16_t, Command> commands;
    // The data phase of a two-phase command: bytes without a command word,
    // answered with a reply header that echoes `echo`. Served once.
    struct DataPhase {
        uint16_t echo;
        std::function<size_t(const std::vector<uint8_t>& bytes)> length;
        std::function<Reply(const std::vector<uint8_t>& bytes)> handle;
    };
    std::optional<DataPhase> dataPhase;

    // The C callbacks of the host transport.
    static int32_t SendBlock(unsigned char* data, unsigned long count) { return active->OnSend(data, count); }
    static int32_t ReceiveBlock(unsigned char* data, unsigned long count) { return active->OnReceive(data, count); }
    static int32_t ReceiveBlockH(unsigned char* data, long* count) { return active->OnReceiveBulk(data, count); }
    static int32_t ReceivePolling(long* status) { return active->OnPolling(status); }
    static int32_t SetTimeOut(unsigned long timeout) { return active->OnTimeOut(timeout); }
    static int32_t Lock() { return 1; }
    static int32_t UnLock() { return 1; }
    static int32_t SetTransferSize(unsigned long size) { return active->OnTransferSize(size); }

private:
    std::vector<uint8_t> inbound_;
    std::deque<uint8_t> outbound_;

    bool Fails(Callback c) { return ++calls[c] == failAtOr(c); }
    int failAtOr(Callback c) const
    {
        auto it = failAt.find(c);
        return it == failAt.end() ? 0 : it->second;
    }

    static uint16_t Be16(const std::vector<uint8_t>& p, size_t at) { return uint16_t(p[at] << 8 | p[at + 1]); }
    static uint32_t Be32(const std::vector<uint8_t>& p, size_t at)
    {
        return uint32_t(Be16(p, at)) << 16 | Be16(p, at + 2);
    }
    static void Put16(std::vector<uint8_t>& out, uint16_t v)
    {
        out.push_back(uint8_t(v >> 8));
        out.push_back(uint8_t(v));
    }
    static void Put32(std::vector<uint8_t>& out, uint32_t v)
    {
        Put16(out, uint16_t(v >> 16));
        Put16(out, uint16_t(v));
    }
    static Command Fixed(size_t n, std::function<Reply(const std::vector<uint8_t>&)> handle)
    {
        return Command{[n](const std::vector<uint8_t>&) { return n; }, std::move(handle)};
    }

    Reply EinfReply()
    {
        std::vector<uint8_t> data(einf.begin(), einf.end());
        data[0] = type;
        data[4] = uint8_t(rawVbus >> 8);
        data[5] = uint8_t(rawVbus);
        data[9] = uint8_t(rawUvcc >> 8);
        data[10] = uint8_t(rawUvcc);
        data[11] = stateE;
        return Reply{data};
    }

    void Supply(bool on, uint16_t hundredths) { rawUvcc = on ? Raw(hundredths / 100.0 * supplyReached) : 0; }

    // Emulator-internal memory read: access size byte, N areas of (units, address).
    Reply CpuRead(const std::vector<uint8_t>& p)
    {
        const uint32_t unit = p[1] == 0 ? 1 : p[1] == 1 ? 2 : 4;
        Reply reply{{}, true};
        const uint32_t areas = Be32(p, 2);
        for (uint32_t i = 0; i < areas; ++i) {
            const uint32_t units = Be32(p, 6 + 8 * i);
            const uint32_t address = Be32(p, 10 + 8 * i);
            for (uint32_t b = 0; b < units * unit; ++b) {
                auto it = memory.find(address + b);
                reply.data.push_back(it == memory.end() ? 0 : it->second);
            }
        }
        return reply;
    }

    static uint32_t Unit(uint8_t size) { return size == 0 ? 1 : size == 1 ? 2 : 4; }
    void StoreUnit(uint32_t address, uint32_t unit, const uint8_t* wire)
    {
        uint32_t value = 0;
        for (uint32_t j = 0; j < unit; ++j) {
            value = value << 8 | wire[j];
        }
        if (busWrite && busWrite(address, unit, value)) {
            return;
        }
        for (uint32_t j = 0; j < unit; ++j) {
            target[address + j] = wire[unit - 1 - j];
        }
    }
    void LoadUnit(uint32_t address, uint32_t unit, std::vector<uint8_t>& out)
    {
        if (const auto value = busRead ? busRead(address, unit) : std::nullopt) {
            for (uint32_t j = unit; j-- > 0;) {
                out.push_back(uint8_t(*value >> (8 * j)));
            }
            return;
        }
        for (uint32_t j = 0; j < unit; ++j) {
            const uint32_t a = address + unit - 1 - j;
            auto bad = stuck.find(a);
            auto it = target.find(a);
            out.push_back(bad != stuck.end() ? bad->second : it == target.end() ? 0 : it->second);
        }
    }

    // Target-memory read: mode, endian, N areas of (size, 24-bit units, address).
    Reply MemRead(const std::vector<uint8_t>& p)
    {
        Reply reply{{}, true};
        for (uint32_t i = 0; i < Be16(p, 2); ++i) {
            const size_t at = 4 + 8 * i;
            const uint32_t unit = Unit(p[at]);
            const uint32_t units = Be32(p, at) & 0xFFFFFF;
            const uint32_t address = Be32(p, at + 4);
            for (uint32_t k = 0; k < units; ++k) {
                LoadUnit(address + k * unit, unit, reply.data);
            }
        }
        return reply;
    }

    // Target-memory write: mode, endian, verify, 0, N, then per area its
    // header and data.
    static size_t MemWriteLength(const std::vector<uint8_t>& p)
    {
        size_t at = 7;
        if (p.size() < at) {
            return at;
        }
        for (uint32_t i = 0; i < Be16(p, 5); ++i) {
            if (p.size() < at + 8) {
                return at + 8;
            }
            at += 8 + size_t(Be32(p, at) & 0xFFFFFF) * Unit(p[at]);
        }
        return at;
    }
    Reply MemWrite(const std::vector<uint8_t>& p)
    {
        size_t at = 7;
        for (uint32_t i = 0; i < Be16(p, 5); ++i) {
            const uint32_t unit = Unit(p[at]);
            const uint32_t units = Be32(p, at) & 0xFFFFFF;
            const uint32_t address = Be32(p, at + 4);
            at += 8;
            for (uint32_t k = 0; k < units; ++k, at += unit) {
                StoreUnit(address + k * unit, unit, &p[at]);
            }
        }
        return Reply{};
    }

    // Target-memory fill: mode, endian, verify, size, 24-bit units, address,
    // pattern length and pattern, repeated over the units in wire order.
    Reply MemFill(const std::vector<uint8_t>& p)
    {
        const uint32_t unit = Unit(p[3]);
        const uint32_t units = Be32(p, 3) & 0xFFFFFF;
        const uint32_t address = Be32(p, 7);
        const uint16_t length = Be16(p, 11);
        std::vector<uint8_t> wire(unit);
        for (uint32_t k = 0; k < units; ++k) {
            for (uint32_t j = 0; j < unit; ++j) {
                wire[j] = length == 0 ? 0 : p[13 + (k * unit + j) % length];
            }
            StoreUnit(address + k * unit, unit, wire.data());
        }
        return Reply{};
    }

    // MCU description: flash groups, fixed fields and counted lists.
    static size_t McuDescriptionLength(const std::vector<uint8_t>& p)
    {
        size_t at = 0;
        auto need = [&](size_t n) { return p.size() < at + n; };
        auto counted = [&](size_t countBytes, size_t each) -> bool {
            if (need(countBytes)) {
                at += countBytes;
                return false;
            }
            const uint32_t n = countBytes == 1 ? p[at] : Be32(p, at);
            at += countBytes + n * each;
            return true;
        };
        if (!counted(4, 12) || !counted(4, 12)) {
            return at;
        }
        at += 12 + 12 + 4;
        if (!counted(1, 2)) {
            return at;
        }
        at += 6 + 2 + 2 + 32 + 4 + 5;
        if (!counted(1, 4)) {
            return at;
        }
        at += 8;
        if (!counted(1, 2)) {
            return at;
        }
        at += 2;
        if (need(4)) {
            return at + 4;
        }
        const uint32_t groups = Be32(p, at);
        at += 4;
        for (uint32_t g = 0; g < groups; ++g) {
            if (!counted(4, 16)) {
                return at;
            }
        }
        return at + 3;
    }

    void BuildCommandTable()
    {
        auto einfHandler = [this](const std::vector<uint8_t>&) { return EinfReply(); };
        auto levelHandler = [this](const std::vector<uint8_t>& p) {
            level = p[0];
            return Reply{};
        };
        auto powerHandler = [this](const std::vector<uint8_t>& p) {
            const uint16_t volts = p[1] == 1 ? 330 : p[1] == 2 ? 500 : 180;
            Supply(p[0] == 1, volts);
            return Reply{};
        };
        auto cpuReadLength = [](const std::vector<uint8_t>& p) -> size_t {
            return p.size() < 6 ? 6 : 6 + 8 * size_t(Be32(p, 2));
        };
        // Status read of the MCU state alone: state, wait state, boot status
        // (the run-control rows answer the other parts).
        commands[0x2814] = Fixed(4, [this](const std::vector<uint8_t>&) { return Reply{{mcuState, 0, 0}}; });
        commands[0x2800] = Fixed(0, einfHandler);
        commands[0x28E8] = Fixed(0, einfHandler);
        commands[0x2805] = Fixed(6, [this](const std::vector<uint8_t>& p) {
            Supply(true, Be16(p, 0));
            return Reply{};
        });
        commands[0x2806] = Fixed(4, [this](const std::vector<uint8_t>& p) {
            transferSize = Be32(p, 0);
            return Reply{};
        });
        commands[0x2807] = Fixed(0, [this](const std::vector<uint8_t>&) {
            Reply r;
            Put32(r.data, transferSize);
            return r;
        });
        commands[0x2808] = Fixed(0, [this](const std::vector<uint8_t>&) {
            Reply r;
            Put16(r.data, usbSpeed);
            return r;
        });
        commands[0x2809] = Fixed(0, [this](const std::vector<uint8_t>&) {
            level = 1;
            return Reply{};
        });
        commands[0x280A] = Fixed(0, [this](const std::vector<uint8_t>&) {
            level = 0;
            return Reply{};
        });
        commands[0x280C] = Fixed(2, powerHandler);
        commands[0x28E9] = Fixed(2, powerHandler);
        commands[0x280D] = Fixed(0, [this](const std::vector<uint8_t>&) {
            return Reply{std::vector<uint8_t>(sums.begin(), sums.end())};
        });
        commands[0x2819] = Fixed(0, [this](const std::vector<uint8_t>&) { return Reply{{powerSource}}; });
        commands[0x281D] = Fixed(1, levelHandler);
        commands[0x28EA] = Fixed(1, levelHandler);
        commands[0x28E3] = Fixed(2, [this](const std::vector<uint8_t>& p) {
            emulatorTimeout = Be16(p, 0);
            return Reply{};
        });
        commands[0x28E4] = Fixed(0, [this](const std::vector<uint8_t>&) {
            Reply r;
            Put16(r.data, emulatorTimeout);
            return r;
        });
        commands[0x28D0] = Command{cpuReadLength, [this](const std::vector<uint8_t>& p) { return CpuRead(p); }};
        commands[0x28E5] = commands[0x28D0];
        // Emulator-internal memory write: 0, access size, N areas of (units,
        // address, data); the reply is the status and a word, no end code.
        commands[0x28D1] = Command{[](const std::vector<uint8_t>& p) -> size_t {
                                       size_t at = 6;
                                       const uint32_t unit = p.size() < 2 ? 1 : Unit(p[1]);
                                       for (uint32_t i = 0; p.size() >= 6 && i < Be32(p, 2); ++i) {
                                           if (p.size() < at + 8) {
                                               return at + 8;
                                           }
                                           at += 8 + size_t(Be32(p, at)) * unit;
                                       }
                                       return at;
                                   },
                                   [this](const std::vector<uint8_t>& p) {
                                       const uint32_t unit = Unit(p[1]);
                                       size_t at = 6;
                                       for (uint32_t i = 0; i < Be32(p, 2); ++i) {
                                           const uint32_t bytes = Be32(p, at) * unit;
                                           const uint32_t address = Be32(p, at + 4);
                                           for (uint32_t b = 0; b < bytes; ++b) {
                                               memory[address + b] = p[at + 8 + b];
                                           }
                                           at += 8 + bytes;
                                       }
                                       Reply r{{}, true};
                                       r.noEndCode = true;
                                       return r;
                                   }};
        // Select ID, Veska form: emulator ID, 0, block size, the block,
        // kept at the select-ID area unless the store is to be lost.
        commands[0x28F2] = Command{[](const std::vector<uint8_t>& p) -> size_t {
                                       return p.size() < 12 ? 12 : 12 + size_t(Be32(p, 8));
                                   },
                                   [this](const std::vector<uint8_t>& p) {
                                       const uint32_t size = Be32(p, 8);
                                       for (uint32_t i = 0; i < size; ++i) {
                                           memory[selectIdArea + i] = p[12 + i] ^ (i == 1 && corruptSelectId);
                                       }
                                       return Reply{};
                                   }};
        commands[0x28F3] = Fixed(0, [this](const std::vector<uint8_t>&) {
            Reply r{{memory[selectIdArea]}};
            for (uint8_t i = 0; i < memory[selectIdArea]; ++i) {
                r.data.push_back(memory[selectIdArea + 1 + i]);
            }
            return r;
        });
        commands[0x2810] = Command{McuDescriptionLength, [](const std::vector<uint8_t>&) { return Reply{}; }};
        commands[0x2812] = Fixed(4, [this](const std::vector<uint8_t>& p) {
            std::copy(p.begin(), p.end(), dbgHeld.begin());
            return Reply{};
        });
        commands[0x2813] = Fixed(0, [this](const std::vector<uint8_t>&) {
            return Reply{std::vector<uint8_t>(dbgHeld.begin(), dbgHeld.end())};
        });
        commands[0x2850] = Command{[](const std::vector<uint8_t>& p) -> size_t {
                                       return p.size() < 4 ? 4 : 4 + 8 * size_t(Be16(p, 2));
                                   },
                                   [this](const std::vector<uint8_t>& p) { return MemRead(p); }};
        // Direct read: the areas without mode and endian bytes; the bytes
        // come in address order, whatever the unit.
        commands[0x285C] = Command{[](const std::vector<uint8_t>& p) -> size_t {
                                       return p.size() < 2 ? 2 : 2 + 8 * size_t(Be16(p, 0));
                                   },
                                   [this](const std::vector<uint8_t>& p) {
                                       Reply reply{{}, true};
                                       for (uint32_t i = 0; i < Be16(p, 0); ++i) {
                                           const size_t at = 2 + 8 * i;
                                           const uint32_t bytes = Unit(p[at]) * (Be32(p, at) & 0xFFFFFF);
                                           for (uint32_t k = 0; k < bytes; ++k) {
                                               LoadUnit(Be32(p, at + 4) + k, 1, reply.data);
                                           }
                                       }
                                       return reply;
                                   }};
        commands[0x2851] = Command{[](const std::vector<uint8_t>& p) -> size_t {
                                       return p.size() < 13 ? 13 : 13 + size_t(Be16(p, 11));
                                   },
                                   [this](const std::vector<uint8_t>& p) { return MemFill(p); }};
        commands[0x2852] = Command{MemWriteLength, [this](const std::vector<uint8_t>& p) { return MemWrite(p); }};
        // Flash write start: erase-list flag, then the list (count, start and
        // kind per block), program number and byte order.
        commands[0x2859] = Command{[](const std::vector<uint8_t>& p) -> size_t {
                                       if (p.size() < 2) {
                                           return 2;
                                       }
                                       if (Be16(p, 0) != 1) {
                                           return 4;
                                       }
                                       return p.size() < 6 ? 6 : 6 + 5 * size_t(Be32(p, 2)) + 2;
                                   },
                                   [this](const std::vector<uint8_t>& p) {
                                       for (uint32_t i = 0; Be16(p, 0) == 1 && i < Be32(p, 2); ++i) {
                                           const uint32_t start = Be32(p, 6 + 5 * i);
                                           auto block = flashBlocks.find(start);
                                           for (uint32_t b = 0; block != flashBlocks.end() && b < block->second; ++b) {
                                               target[start + b] = 0xFF;
                                           }
                                       }
                                       return Reply{};
                                   }};
        // Flash write: target, verify, 0, N (laid out as the memory write one
        // byte later), then per area its header and
        // data; the reply is a verify record.
        commands[0x285A] = Command{[](const std::vector<uint8_t>& p) {
                                       std::vector<uint8_t> shifted{0};
                                       shifted.insert(shifted.end(), p.begin(), p.end());
                                       return MemWriteLength(shifted) - 1;
                                   },
                                   [this](const std::vector<uint8_t>& p) {
                                       std::vector<uint8_t> shifted{0};
                                       shifted.insert(shifted.end(), p.begin(), p.end());
                                       MemWrite(shifted);
                                       return Reply{std::vector<uint8_t>(14, 0)};
                                   }};
        commands[0x285B] = Fixed(0, [](const std::vector<uint8_t>&) { return Reply{}; });
        commands[0x2875] = Fixed(3, [this](const std::vector<uint8_t>& p) {
            traceModes.push_back(p[2]);
            Reply r;
            r.endCodeOnly = true;
            return r;
        });
        commands[0x2870] = Fixed(10, [this](const std::vector<uint8_t>& p) {
            Reply r;
            for (uint32_t block = Be32(p, 2); block <= Be32(p, 6); ++block) {
                std::vector<uint8_t> data = traceBlocks[block];
                data.resize(2048);
                r.data.insert(r.data.end(), data.begin(), data.end());
            }
            return r;
        });
        AuthRows();
        MramRows();
        WorkAreaRows();
        TraceCountRows();
        commands[0x28EE] = Fixed(4, [this](const std::vector<uint8_t>& p) {
            Supply(p[0] != 0 && p[0] != 3, Be16(p, 1));
            return Reply{};
        });
    }

    void AuthRows()
    {
        commands[0x2825] = Fixed(1, [this](const std::vector<uint8_t>& p) {
            if (p[0] == 1 || p[0] == 3) {
                Reply r{std::vector<uint8_t>(authChallenge.begin(), authChallenge.end())};
                r.data.push_back(1);
                return r;
            }
            return Reply{{authResult, authGranted}};
        });
        commands[0x2826] = Fixed(32, [this](const std::vector<uint8_t>& p) {
            const bool ok = p == authExpected;
            return Reply{{uint8_t(ok ? 1 : 2), uint8_t(ok ? authGranted : 0)}};
        });
        commands[0x2860] = Fixed(0, [this](const std::vector<uint8_t>&) { return Reply{{authGranted}}; });
        // The older emulators' connecting step: the 16-byte ID code, accepted.
        commands[0x280B] = Fixed(16, [](const std::vector<uint8_t>&) { return Reply{{1}}; });
    }

    // MRAM write: mode, access size, 24-bit units, start, data. Boot-mode
    // write: byte order, MRAM kind, access size, 24-bit units, start, data.
    // The data land in target memory in the order they come.
    static size_t MramLength(const std::vector<uint8_t>& p, size_t header)
    {
        if (p.size() < header) {
            return header;
        }
        const size_t sizeAt = header - 8;
        return header + size_t(Be32(p, sizeAt) & 0xFFFFFF) * Unit(p[sizeAt]);
    }
    void StoreBytes(const std::vector<uint8_t>& p, size_t header)
    {
        const uint32_t start = Be32(p, header - 4);
        for (size_t i = header; i < p.size(); ++i) {
            target[uint32_t(start + (i - header))] = p[i];
        }
    }
    // The work-area settings (30 bytes) and the debug data channel clear
    // (4 bytes), which resets and clears send; both are only taken note of.
    void WorkAreaRows()
    {
        commands[0x2837] = Fixed(30, [](const std::vector<uint8_t>&) { return Reply{}; });
        commands[0x284A] = Fixed(4, [](const std::vector<uint8_t>&) { return Reply{}; });
    }

    // The trace memory's cycle count per block (0 where unset) and the
    // dummy-data command, both answered without echo and status.
    void TraceCountRows()
    {
        commands[0x2877] = Fixed(6, [this](const std::vector<uint8_t>& p) {
            Reply r;
            r.endCodeOnly = true;
            for (uint32_t i = 0; i < Be16(p, 4); ++i) {
                Put32(r.data, traceCycles[Be16(p, 2) + i]);
            }
            return r;
        });
        commands[0x2878] = Fixed(18, [](const std::vector<uint8_t>&) {
            Reply r;
            r.endCodeOnly = true;
            return r;
        });
    }

    void MramRows()
    {
        commands[0x285E] = Command{[](const std::vector<uint8_t>& p) { return MramLength(p, 9); },
                                   [this](const std::vector<uint8_t>& p) {
                                       StoreBytes(p, 9);
                                       return Reply{};
                                   }};
        commands[0x285F] = Command{[](const std::vector<uint8_t>& p) { return MramLength(p, 10); },
                                   [this](const std::vector<uint8_t>& p) {
                                       StoreBytes(p, 10);
                                       return Reply{};
                                   }};
        // Boot connection: at levels 1 and 3 the challenge goes out ahead
        // of the reply header.
        commands[0x285D] = Fixed(2, [this](const std::vector<uint8_t>& p) {
            bootConnected = p[0] == 1;
            bootAuthenticated = false;
            if (p[0] == 1 && (p[1] == 1 || p[1] == 3)) {
                Queue(std::vector<uint8_t>(authChallenge.begin(), authChallenge.end()));
            }
            return Reply{};
        });
        commands[0x2861] = Fixed(32, [this](const std::vector<uint8_t>& p) {
            bootAuthenticated = p == authExpected;
            return Reply{{}, false, uint16_t(bootAuthenticated ? 0 : 0x0101)};
        });
    }

    // Answers every complete command in the inbound stream.
    void Serve()
    {
        size_t at = 0;
        while (inbound_.size() - at >= 2 || (dataPhase && inbound_.size() > at)) {
            if (dataPhase) {
                std::vector<uint8_t> bytes(inbound_.begin() + long(at), inbound_.end());
                const size_t need = dataPhase->length(bytes);
                if (bytes.size() < need) {
                    break;
                }
                bytes.resize(need);
                const DataPhase phase = *dataPhase;
                dataPhase.reset();
                log.push_back({phase.echo, bytes});
                Answer(phase.echo, phase.handle(bytes));
                at += need;
                continue;
            }
            const uint16_t word = uint16_t(inbound_[at] << 8 | inbound_[at + 1]);
            auto row = commands.find(word);
            std::vector<uint8_t> params(inbound_.begin() + long(at) + 2, inbound_.end());
            // A length may be known only once its first parameters are there;
            // until then the row asks for more than has arrived.
            const size_t need = row == commands.end() ? 0 : row->second.length(params);
            if (params.size() < need) {
                break;
            }
            params.resize(need);
            log.push_back({word, params});
            Answer(word, row == commands.end() ? std::nullopt : std::optional(row->second.handle(params)));
            at += 2 + need;
        }
        inbound_.erase(inbound_.begin(), inbound_.begin() + long(at));
    }

    void Answer(uint16_t word, std::optional<Reply> reply)
    {
        const Fault fault = faults.count(word) != 0 ? faults.at(word) : Fault{};
        std::vector<uint8_t> out = fault.staleBefore;
        if (reply && reply->endCodeOnly) {
            out.insert(out.end(), reply->data.begin(), reply->data.end());
            Put16(out, fault.endCode.value_or(reply->endCode));
            Queue(out);
            return;
        }
        Put16(out, fault.echo.value_or(word));
        const uint16_t status = fault.status.value_or(reply ? reply->status.value_or(0) : kUnknownCommand);
        Put16(out, status);
        if (status == kHalted) {
            Put16(out, fault.haltCode.value_or(0));
        } else {
            if (reply && (status == 0 || fault.dataWithStatus)) {
                if (reply->reservedWord) {
                    Put16(out, 0);
                }
                out.insert(out.end(), reply->data.begin(), reply->data.end());
            }
            if (!reply || !reply->noEndCode) {
                Put16(out, fault.endCode.value_or(reply ? reply->endCode : 0));
            }
        }
        Queue(out);
    }

    int32_t OnSend(const uint8_t* data, unsigned long count)
    {
        if (Fails(Callback::Send)) {
            return 0;
        }
        sends.emplace_back(data, data + count);
        inbound_.insert(inbound_.end(), data, data + count);
        Serve();
        return 1;
    }

    // A host whose receive times out when the emulator sends nothing.
    int32_t OnReceive(uint8_t* data, unsigned long count)
    {
        if (Fails(Callback::Receive) || outbound_.size() < count) {
            return 0;
        }
        for (unsigned long i = 0; i < count; ++i) {
            data[i] = outbound_.front();
            outbound_.pop_front();
        }
        return 1;
    }

    int32_t OnReceiveBulk(uint8_t* data, long* count)
    {
        if (Fails(Callback::ReceiveBulk) || outbound_.empty()) {
            return 0;
        }
        const long n = std::min<long>({*count, long(outbound_.size()), bulkTransfer.value_or(*count)});
        for (long i = 0; i < n; ++i) {
            data[i] = outbound_.front();
            outbound_.pop_front();
        }
        *count = bulkCount.value_or(n);
        return 1;
    }

    int32_t OnPolling(long* status)
    {
        if (Fails(Callback::Polling)) {
            return 0;
        }
        *status = outbound_.empty() ? 0 : 1;
        return 1;
    }

    int32_t OnTimeOut(unsigned long timeout)
    {
        if (Fails(Callback::TimeOut)) {
            return 0;
        }
        hostTimeouts.push_back(timeout);
        return 1;
    }

    int32_t OnTransferSize(unsigned long size)
    {
        if (Fails(Callback::TransferSize)) {
            return 0;
        }
        hostTransferSizes.push_back(size);
        return 1;
    }
};

}  // namespace emusim
