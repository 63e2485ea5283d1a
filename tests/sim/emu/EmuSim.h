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

#include "sim/emu/ByteQueue.h"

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
    // Zero bytes after the data, counted but not stored: a read of much
    // memory that nothing was written to.
    size_t zeros = 0;
};

// Per command word: what the emulator answers instead of its normal reply.
struct Fault {
    std::optional<uint16_t> echo{};
    std::optional<uint16_t> status{};
    std::optional<uint16_t> haltCode{};  // with status 0x1100
    std::optional<uint16_t> endCode{};
    bool dataWithStatus = false;         // a warning status still carries the data
    bool refused = false;                // the command is answered without being carried out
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
    // Target memory behind the memory commands, in address order, 0 where
    // unset. The units of the ranges in `bigEndian` (first, last) lie there
    // most significant byte first, those of every other address least
    // significant byte first. A unit of the memory read, fill and write
    // commands travels in the byte order its command names (0 least, 1 most
    // significant byte first): the emulator reverses it between wire and
    // memory only when that order differs from its address's. The direct
    // read brings every unit least significant byte first, the flash write
    // takes every unit most significant byte first.
    std::map<uint32_t, uint8_t> target;
    std::vector<std::pair<uint32_t, uint32_t>> bigEndian;
    bool BigEndianAt(uint32_t address) const;
    // Target bytes that read back with this value whatever was written.
    std::map<uint32_t, uint8_t> stuck;
    // The target's register write protection: the 16-bit protect register
    // and the bytes it guards, each with the protect bits that open it.
    // While none of those bits is set in the register, a write to the byte
    // is ignored, as the target ignores it.
    uint32_t protectRegister = 0x000803FE;
    std::map<uint32_t, uint16_t> guardedBy;
    // 16-bit registers whose upper byte is a write key: a write takes effect
    // only as one 16-bit unit whose upper byte is the key; the register keeps
    // the lower byte and reads 0 in the upper one. Any other write to either
    // byte is ignored. The protect register is one (key 0xA5).
    std::map<uint32_t, uint8_t> writeKeys{{0x000803FE, 0xA5}};
    // Bytes the emulator's flash write program leaves in the target each
    // time a flash write start runs it (its flash control registers).
    std::map<uint32_t, uint8_t> leftByWriteProgram;
    // The extra area of option words: a flash write to it (target 1) at
    // position `base` + n lands at target address `read` + n, where the
    // memory commands read it.
    struct ExtraArea {
        uint32_t base;
        uint32_t read;
    };
    std::optional<ExtraArea> extraArea;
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
    // unit's value, taken from and given to the wire in the command's byte
    // order.
    std::function<bool(uint32_t address, uint32_t unit, uint32_t value)> busWrite;
    std::function<std::optional<uint32_t>(uint32_t address, uint32_t unit)> busRead;
    // A memory that takes fills by their pattern, for fills too large to
    // store byte by byte: while set, each fill command becomes a run of
    // bytes from its address (a run that goes on from the last one with the
    // same unit, byte order and pattern, and ends on a whole pattern, joins
    // it), and nothing is stored in `target`.
    struct FillRun {
        uint64_t first;
        uint64_t bytes;
        uint32_t unit;
        uint8_t order;
        std::vector<uint8_t> pattern;
    };
    bool fillsByPattern = false;
    std::vector<FillRun> fillRuns;

    // What the host side saw.
    std::vector<unsigned long> hostTimeouts;
    std::vector<unsigned long> hostTransferSizes;
    std::vector<std::vector<uint8_t>> sends;
    std::map<Callback, int> calls;

    // The MCU state a status read reports (1 to 4 block flash and MRAM writes).
    uint8_t mcuState = 0;
    std::map<uint16_t, Fault> faults;
    // Single exchanges answered with a fault of their own, before `faults`:
    // an entry takes the nth next command with its word (for the memory
    // read, fill and write commands with an address: of those whose first
    // area starts there) and is used up by it.
    struct FaultOnce {
        uint16_t word;
        std::optional<uint32_t> address{};
        Fault fault{};
        int nth = 1;
    };
    std::vector<FaultOnce> faultsOnce;
    // The start of the first area of a memory read, fill or write command.
    static std::optional<uint32_t> FirstAreaStart(uint16_t word, const std::vector<uint8_t>& params);
    std::map<Callback, int> failAt;  // the Nth call (1-based) of that callback fails
    std::map<Callback, int> failEvery;  // every Nth call of that callback fails
    // The answer to the nth next command with this word (1: the next one)
    // goes out a second time right after the first (once).
    struct Doubled {
        uint16_t word;
        int nth = 1;
    };
    std::optional<Doubled> answerTwice;
    // The host's receive fails once, where it would take byte `offset` of
    // the next answer to `word` of at least `atLeast` bytes; the answer goes
    // out whole all the same.
    struct BrokenAnswer {
        uint16_t word;
        size_t atLeast;
        size_t offset;
    };
    std::optional<BrokenAnswer> receiveFailsIn;
    // The same where the host would take the byte `bytes` from here, of
    // whatever answer.
    void FailReceiveAfter(size_t bytes) { failAtByte_ = taken_ + bytes; }
    // While set, the host receives this byte whenever nothing else waits:
    // a pipe that never comes empty.
    std::optional<uint8_t> noise;
    // Bytes the host has taken, or a test dropped, so far.
    size_t Taken() const { return taken_; }
    std::optional<long> bulkCount;   // the count the bulk receive reports
    // At most this many bytes per bulk receive, as one USB transfer of the
    // host carries them; unset: whatever is waiting, up to the count asked.
    std::optional<long> bulkTransfer;
    // Each answer (a copy sent twice too) goes out as a transfer of its
    // own: a bulk receive brings no byte past the end of the answer it
    // begins in, and what follows waits with the host for the next one.
    bool transferPerAnswer = false;
    std::vector<Logged> log;
    // Off: neither `log` nor `sends` keeps anything, for a stream of
    // commands too long to keep.
    bool logging = true;

    EmuSim()
    {
        BuildCommandTable();
        // Every callback counted from the start, so that counting one costs
        // the same whichever the host has called.
        for (Callback c : {Callback::Send, Callback::Receive, Callback::ReceiveBulk, Callback::Polling,
                           Callback::TimeOut, Callback::TransferSize}) {
            calls[c] = 0;
        }
    }

    // The logged commands with this word, in the order they came.
    std::vector<const Logged*> Sent(uint16_t word) const;
    ~EmuSim();
    EmuSim(const EmuSim&) = delete;
    EmuSim& operator=(const EmuSim&) = delete;

    // The callbacks have no context pointer: one simulator is live at a time.
    void Attach() { active = this; }
    static inline EmuSim* active = nullptr;

    std::vector<uint16_t> Words() const;

    // Bytes queued for the host that it has not read yet.
    size_t Pending() const { return outbound_.size(); }
    // Drops every answer the host has not read.
    void Discard()
    {
        taken_ += outbound_.size();
        outbound_.clear();
    }
    // Queues raw bytes, as a broken earlier exchange would leave them.
    void Queue(const std::vector<uint8_t>& bytes)
    {
        outbound_.Push(bytes);
        queued_ += bytes.size();
    }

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
    ByteQueue outbound_;
    // Bytes ever queued and ever taken by the host or dropped, and the byte
    // at which the host's receive is to fail.
    size_t queued_ = 0;
    size_t taken_ = 0;
    std::optional<size_t> failAtByte_;
    // With transferPerAnswer: where each answer not yet taken whole ends,
    // counted in bytes ever queued.
    std::deque<size_t> answerEnds_;
    // Whether a receive of up to `count` bytes from here reaches the byte at
    // which it is to fail; `count` is cut to the bytes before it.
    bool ReachesFailure(size_t& count)
    {
        if (!failAtByte_ || taken_ + count <= *failAtByte_) {
            return false;
        }
        if (taken_ < *failAtByte_) {
            count = *failAtByte_ - taken_;
            return false;
        }
        failAtByte_.reset();
        return true;
    }

    static bool Untouched(const std::map<uint32_t, uint8_t>& bytes, uint64_t first, uint64_t end)
    {
        const auto it = bytes.lower_bound(uint32_t(first));
        return it == bytes.end() || it->first >= end;
    }

    bool Fails(Callback c)
    {
        const int n = ++calls[c];
        if (failAt.empty() && failEvery.empty()) {
            return false;
        }
        const int every = Of(failEvery, c);
        return n == Of(failAt, c) || (every > 0 && n % every == 0);
    }
    static int Of(const std::map<Callback, int>& m, Callback c)
    {
        auto it = m.find(c);
        return it == m.end() ? 0 : it->second;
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

    Reply EinfReply();

    void Supply(bool on, uint16_t hundredths) { rawUvcc = on ? Raw(hundredths / 100.0 * supplyReached) : 0; }

    // Emulator-internal memory read: access size byte, N areas of (units, address).
    Reply CpuRead(const std::vector<uint8_t>& p);

    static uint32_t Unit(uint8_t size) { return size == 0 ? 1 : size == 1 ? 2 : 4; }
    // One unit between wire and memory; `order` is the byte order the
    // command names.
    void StoreUnit(uint32_t address, uint32_t unit, const uint8_t* wire, uint8_t order);
    // Whether a unit write reaches a keyed register's bytes in the one form
    // the register takes (its value then loses the key), or none of them.
    bool KeyAccepts(uint32_t address, uint32_t unit, uint32_t& value) const;
    // Whether the protection lets a write reach the byte.
    bool Unguarded(uint32_t address) const;
    void LoadUnit(uint32_t address, uint32_t unit, uint8_t order, std::vector<uint8_t>& out);

    // Target-memory read: mode, endian, N areas of (size, 24-bit units, address).
    Reply MemRead(const std::vector<uint8_t>& p);

    // Target-memory write: mode, endian, verify, 0, N, then per area its
    // header and data.
    static size_t MemWriteLength(const std::vector<uint8_t>& p);
    Reply MemWrite(const std::vector<uint8_t>& p, uint8_t order);

    // Target-memory fill: mode, endian, verify, size, 24-bit units, address,
    // pattern length and pattern, repeated over the units in wire order.
    Reply MemFill(const std::vector<uint8_t>& p);

    // MCU description: flash groups, fixed fields and counted lists.
    static size_t McuDescriptionLength(const std::vector<uint8_t>& p);

    void BuildCommandTable();

    void AuthRows();

    // MRAM write: mode, access size, 24-bit units, start, data. Boot-mode
    // write: byte order, MRAM kind, access size, 24-bit units, start, data.
    // The data land in target memory in the order they come.
    static size_t MramLength(const std::vector<uint8_t>& p, size_t header);
    void StoreBytes(const std::vector<uint8_t>& p, size_t header);
    // The work-area settings (30 bytes) and the debug data channel clear
    // (4 bytes), which resets and clears send; both are only taken note of.
    void WorkAreaRows()
    {
        commands[0x2837] = Fixed(30, [](const std::vector<uint8_t>&) { return Reply{}; });
        commands[0x284A] = Fixed(4, [](const std::vector<uint8_t>&) { return Reply{}; });
    }

    // The trace memory's cycle count per block (0 where unset) and the
    // dummy-data command, both answered without echo and status.
    void TraceCountRows();

    void MramRows();

    // Answers every complete command in the inbound stream.
    void Serve();

    // The entry of `faultsOnce` this exchange uses up, if any.
    std::optional<Fault> TakeFaultOnce(uint16_t word, const std::vector<uint8_t>& params);
    void Answer(uint16_t word, std::optional<Reply> reply, const std::optional<Fault>& once = std::nullopt);

    int32_t OnSend(const uint8_t* data, unsigned long count);

    // A host whose receive times out when the emulator sends nothing.
    int32_t OnReceive(uint8_t* data, unsigned long count);
    // The next `count` bytes the host receives: the oldest waiting, then the noise.
    void Give(uint8_t* data, size_t count);

    int32_t OnReceiveBulk(uint8_t* data, long* count);

    int32_t OnPolling(long* status);

    int32_t OnTimeOut(unsigned long timeout);

    int32_t OnTransferSize(unsigned long size);
};

}  // namespace emusim
