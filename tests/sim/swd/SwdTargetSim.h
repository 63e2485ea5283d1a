/*
 * Answers a host's probe calls from a model of the target's registers and memory. Register
 * accesses go through WriteAPDP and ReadAPDP, where SELECT routes them to the debug port, to
 * memory and core registers on access port 0, or to the OCD on port 1; WriteMemory and ReadMemory
 * go straight to the bytes. To run a program the host places a command block in RAM, loads core
 * registers, and lets the halted core go. The work itself happens in Serve, when the host polls
 * the block's first word through access port 0.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "api/core/ApiConstants.h"
#include "fakes/FakeLink.h"

// An Arm Cortex-M target of the SWD family behind a debug probe, modelled
// from the target's side of the wire: the debug port (DPIDR, ABORT,
// CTRL/STAT with power acknowledges, SELECT, TARGETID in bank 2, RDBUFF),
// the memory access port 0 with posted reads, the core's debug registers,
// the OCD registers on access port 1 with the ID check and the erase-all,
// RAM, flash with erase state, and the two programs the host places in RAM:
// the flash library (command block in R0) and the external-memory loader
// (command block in R1, with an external flash behind it). Neither program
// is executed; the simulator answers their command blocks as they would.
class SwdTargetSim : public FakeLink {
public:
    // The size of bytes is the region's size, and it should be a multiple of eraseUnit, since an
    // erase fills a whole unit from its start.
    struct FlashRegion {
        u32 start;
        u32 eraseUnit;  // 0: written without erase (configuration data)
        std::vector<u8> bytes;
    };
    // One command as read from the block in RAM: the code from byte 1, the arguments from the
    // words at offsets 4, 8 and 12.
    struct Command {
        u8 code;
        u32 a1, a2, a3;
    };

    SwdTargetSim()
    {
        // This choice makes ReadAPDP hand back data at once; with another tool value reads are
        // posted.
        tool = TOOL_JLINK;
        interfaceType = INTERFACE_SWD;
    }

    // Memory layout.
    void AddRam(u32 base, u32 size) { ram_ = {base, std::vector<u8>(size, 0)}; }
    void AddFlash(u32 start, u32 size, u32 eraseUnit) { flash.push_back({start, eraseUnit, std::vector<u8>(size, 0xFF)}); }
    // Stores little-endian bytes in the map behind RAM and flash. ReadByte looks at those two
    // first, so a value set inside their ranges stays hidden.
    void SetWord(u32 address, u32 value)
    {
        for (u32 i = 0; i < 4; ++i) bytes_[address + i] = static_cast<u8>(value >> (8 * i));
    }
    void SetBytes(u32 address, const std::vector<u8>& data)
    {
        for (size_t i = 0; i < data.size(); ++i) bytes_[address + static_cast<u32>(i)] = data[i];
    }
    // The words are in the order of the OCD ID registers, 0x80000000 first and 0x80000300 last.
    void SetIdCode(const std::array<u32, 4>& words) { idWords_ = words; idProtected = true; }

    // Link.
    u32 SetupSWD(u32 clock) override
    {
        swdClock = clock;
        return SetResult(0);
    }
    void ReleaseSWD() override { released = true; }
    u32 SetReset(u8 level) override
    {
        resetLevel = level;
        resets.push_back(level);
        // The erase leaves the ID at all ones, so the OCD opens here if the four words last
        // written are 0xFFFFFFFF and the erase has taken place. Once set, the open bit stays.
        if (level == 2 && erasing_ && idWordsWritten_ == ErasedIdWords()) ocdStatus_ |= STATUS_OPEN;
        return SetResult(0);
    }
    u32 GetReset(u8* level) const override
    {
        *level = resetLevel;
        return SetResult(0);
    }
    u32 GetTransferSize() const override { return transferSize; }

    u32 WriteAPDP(u8 reg, bool accessPort, u32 value) override
    {
        ++accesses;
        if (!accessPort && reg == 0x8) selectWrites.push_back(value);
        // A failing write is still counted and recorded, but select_ keeps its old value. With
        // failSelectWrites at 2, the third try gets through.
        if (failSelectWrites != 0 && !accessPort && reg == 0x8) {
            --failSelectWrites;
            return SetResult(0xE4000003);
        }
        if (!accessPort) return WriteDp(reg, value);
        const u8 ap = static_cast<u8>(select_ >> 24);
        // SELECT bits 24-31 choose the access port and bits 4-7 the register bank: SELECT
        // 0x01000010 with reg 0x04 means register 0x14 on port 1.
        const u8 full = static_cast<u8>((select_ & 0xF0) | (reg & 0x0F));
        if (ap > 1) return SetResult(0);
        Mem& m = mem_[ap];
        if (full == 0x00) m.csw = value;
        if (full == 0x04) m.tar = value;
        if (full == 0x0C) {
            ApWrite(ap, m.tar, m.csw & 7, value);
            // Either increment bit moves TAR on by one word, so a run of word accesses needs its
            // address set once.
            if ((m.csw & 0x30) != 0) m.tar += 4;  // address increment
        }
        return SetResult(0);
    }

    u32 ReadAPDP(u8 reg, bool accessPort, u32* value) override
    {
        ++accesses;
        if (!accessPort) {
            *value = ReadDp(reg);
            return SetResult(0);
        }
        const u8 ap = static_cast<u8>(select_ >> 24);
        const u8 full = static_cast<u8>((select_ & 0xF0) | (reg & 0x0F));
        u32 data = 0;
        if (ap <= 1) {
            Mem& m = mem_[ap];
            if (full == 0x00) data = m.csw;
            if (full == 0x04) data = m.tar;
            if (full == 0x0C) {
                data = ApRead(ap, m.tar);
                if ((m.csw & 0x30) != 0) m.tar += 4;
            }
        }
        // Posted: the value comes with the next access unless the probe waits for it.
        *value = tool == TOOL_JLINK ? data : posted_;
        // With posted reads, each call returns the value of the read before it: reading 0x11 and
        // then 0x22 yields the old value and 0x11, and RDBUFF then yields 0x22.
        posted_ = data;
        ++apReads;
        return SetResult(0);
    }

    // Works byte by byte past the access port model: it leaves accesses alone, cannot reach the
    // core's debug registers, and drops bytes aimed at flash.
    u32 WriteMemory(u32 address, u32 count, const u8* data) override
    {
        ++bulkWrites;
        for (u32 i = 0; i < count; ++i) WriteByte(address + i, data[i]);
        return SetResult(0);
    }
    // Reading a command block this way does not call Serve, so a busy byte polled here stays set.
    u32 ReadMemory(u32 address, u32 count, u8* data) override
    {
        for (u32 i = 0; i < count; ++i) data[i] = ReadByte(address + i);
        return SetResult(0);
    }

    // What the host can inspect.
    std::vector<u8> Dump(u32 start, u32 count)
    {
        std::vector<u8> out(count);
        for (u32 i = 0; i < count; ++i) out[i] = ReadByte(start + i);
        return out;
    }
    u32 Register(u32 index) const { return core_[index]; }
    bool Halted() const { return halted_; }
    // Gives the last value written to that OCD address, or 0 if there was none; the live status
    // comes from OcdRead instead.
    u32 Ocd(u32 address) const
    {
        const auto it = ocd_.find(address);
        return it != ocd_.end() ? it->second : 0;
    }

    // Knobs and records.
    u32 targetId = 0;
    bool idProtected = false;        // the OCD opens only for the right ID code
    // The core then never counts as halted, so letting it go starts no program either.
    bool haltNever = false;          // the core ignores halt requests
    // Serve returns before it records the command, so commands and loaderCommands stay as they
    // were.
    bool hangCommands = false;       // a started command never ends
    // Applies to the flash library alone; the command is recorded but not worked.
    u32 failCommand = 0;             // a command of this code answers a non-zero result
    u32 commandResult = 7;           // that result
    // The command is still carried out on externalFlash; only its answer is replaced.
    u32 loaderReturnOverride = 0;    // non-zero: the loader answers this value to every command
    u32 externalSectorSize = 0x1000;
    u32 externalStart = 0x60000000;
    std::vector<u8> externalFlash;   // behind the loader
    u32 transferSize = 0x400;
    u32 failSelectWrites = 0;        // the next n SELECT writes fail
    u32 swdClock = 0;
    u8 resetLevel = 0;
    bool released = false;
    std::vector<u8> resets;
    std::vector<Command> commands;        // flash-library commands as run
    std::vector<Command> loaderCommands;  // loader commands as run
    std::vector<FlashRegion> flash;
    // Counts calls of WriteAPDP and ReadAPDP, failed ones included; bulk transfers are not in it.
    u32 accesses = 0;
    u32 apReads = 0;
    u32 bulkWrites = 0;
    std::vector<u32> selectWrites;
    u32 ocdStatusExtra = 0;  // status bits the device reports besides the ID state
    // Gains an entry whenever the fourth ID word is written, right or wrong.
    std::vector<std::array<u32, 4>> idTries;

    static constexpr u32 STATUS_OPEN = 1u << 0;
    static constexpr u32 STATUS_ERASED = 1u << 1;

private:
    struct Mem {
        u32 csw = 0;
        u32 tar = 0;
    };
    struct Ram {
        u32 base = 0;
        std::vector<u8> bytes;
    };
    // These three are recognised in ReadWord and WriteWord, so the host must reach them with word
    // accesses through access port 0.
    static constexpr u32 DHCSR = 0xE000EDF0;
    static constexpr u32 DCRSR = 0xE000EDF4;
    static constexpr u32 DCRDR = 0xE000EDF8;
    static constexpr u32 OCD_STATUS = 0x80000400;

    static std::array<u32, 4> ErasedIdWords() { return {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}; }
    // The erase-all ID code as the OCD registers take it: word k holds bytes 4k..4k+3.
    static std::array<u32, 4> EraseAllWords()
    {
        std::array<u32, 4> w{};
        for (u32 k = 0; k < 4; ++k) {
            const u8* b = SWD_ERASE_ALL_ID + 4 * k;
            // Lowest byte first: the bytes 01 02 03 04 become 0x04030201.
            w[k] = u32{b[3]} << 24 | u32{b[2]} << 16 | u32{b[1]} << 8 | b[0];
        }
        return w;
    }

    u32 WriteDp(u8 reg, u32 value)
    {
        if (reg == 0x8) select_ = value;
        if (reg == 0x4 && (select_ & 0xF) == 0) {
            // Taken before ctrlStat_ changes, because the erase below needs the step from no power
            // request to some request.
            const bool wasPowered = (ctrlStat_ & 0x50000000) != 0;
            // The power-up requests in bits 28 and 30 are acknowledged at once in bits 29 and 31:
            // writing 0x50000000 reads back as 0xF0000000.
            ctrlStat_ = (value & 0x5F00FFFF) | ((value & 0x50000000) << 1);
            const bool powered = (ctrlStat_ & 0x50000000) != 0;
            // The erase-all ID merely arms the erase; the host must then drop its power requests
            // and raise them again. Disarming here makes one ID entry erase once. All regions are
            // filled, those without an erase unit too, but not externalFlash.
            if (!wasPowered && powered && eraseArmed_) {
                eraseArmed_ = false;
                erasing_ = true;
                for (FlashRegion& r : flash) std::fill(r.bytes.begin(), r.bytes.end(), 0xFF);
                ocdStatus_ |= STATUS_ERASED;
            }
        }
        return SetResult(0);
    }
    u32 ReadDp(u8 reg)
    {
        if (reg == 0x0) return 0x0BC12477;
        // SELECT bits 0-3 pick the debug port bank: 2 shows the target ID, and other banks show
        // CTRL/STAT.
        if (reg == 0x4) return (select_ & 0xF) == 2 ? targetId : ctrlStat_;
        if (reg == 0xC) {
            // Reading RDBUFF empties it, so a second read without an access port read between
            // gives 0.
            const u32 value = posted_;
            posted_ = 0;
            return value;
        }
        return 0;
    }

    void ApWrite(u8 ap, u32 address, u32 size, u32 value)
    {
        if (ap == 1) return OcdWrite(address, value);
        // Narrow data sits on the byte lane of its address: a byte for an address ending in 2 is
        // taken from bits 16-23 of the value.
        const u32 lane = 8 * (address & 3);
        if (size == 2) return WriteWord(address & ~3u, value);
        const u32 bytes = size == 1 ? 2 : 1;
        for (u32 i = 0; i < bytes; ++i) WriteByte(address + i, static_cast<u8>(value >> (lane + 8 * i)));
    }
    u32 ApRead(u8 ap, u32 address)
    {
        if (ap == 1) return OcdRead(address);
        // Returns the whole aligned word whatever the access size, so the host picks its byte lane
        // itself.
        return ReadWord(address & ~3u);
    }

    void OcdWrite(u32 address, u32 value)
    {
        ocd_[address] = value;
        // The addresses 0x80000000, 0x80000100, 0x80000200 and 0x80000300 map to words 0 to 3.
        // Writing word 3 triggers the comparison, so the other three must be in place before it;
        // words not rewritten keep their earlier values.
        if (address >= 0x80000000 && address <= 0x80000300 && (address & 0xFF) == 0) {
            idWordsWritten_[(address - 0x80000000) >> 8] = value;
            if (address == 0x80000300) {
                idTries.push_back(idWordsWritten_);
                // Arming compares with the erase-all code alone and does not depend on
                // idProtected.
                if (idWordsWritten_ == EraseAllWords()) eraseArmed_ = true;
                if (!idProtected || idWordsWritten_ == idWords_) ocdStatus_ |= STATUS_OPEN;
            }
        }
    }
    u32 OcdRead(u32 address)
    {
        // An unprotected device reports open even before an ID was written.
        if (address == OCD_STATUS) return ocdStatus_ | ocdStatusExtra | (idProtected ? 0 : STATUS_OPEN);
        return Ocd(address);
    }

    void WriteWord(u32 address, u32 value)
    {
        if (address == DHCSR) {
            // Writes without the key 0xA05F in the upper half are ignored: 0xA05F0003 halts the
            // core, while 0x00000003 does nothing.
            if ((value >> 16) != 0xA05F) return;
            dhcsr_ = value & 0xFFFF;
            if ((value & 2) != 0) {
                if (!haltNever) halted_ = true;
            } else {
                // A program starts only on the way out of halt, so a repeated run request does not
                // pick up R0 and R1 again.
                if (halted_) StartProgram();
                halted_ = false;
            }
            return;
        }
        if (address == DCRSR) {
            const u32 index = value & 0x1F;
            if (index < core_.size()) {
                // Bit 16 makes it a register write, for which DCRDR must be filled first:
                // 0x00010001 copies DCRDR into R1. Without that bit the register is copied to
                // DCRDR for the host to read next.
                if ((value & 0x10000) != 0) core_[index] = dcrdr_;
                else dcrdr_ = core_[index];
            }
            return;
        }
        if (address == DCRDR) {
            dcrdr_ = value;
            return;
        }
        for (u32 i = 0; i < 4; ++i) WriteByte(address + i, static_cast<u8>(value >> (8 * i)));
    }
    u32 ReadWord(u32 address)
    {
        if (address == DHCSR) return dhcsr_ | (halted_ ? 1u << 17 : 0);
        if (address == DCRDR) return dcrdr_;
        // Served before the word is put together, so this same poll already sees the busy byte
        // cleared. Reads arrive word-aligned, hence the block must start on a word boundary.
        if (address == block_ && running_) Serve();
        u32 v = 0;
        for (u32 i = 0; i < 4; ++i) v |= u32{ReadByte(address + i)} << (8 * i);
        return v;
    }

    FlashRegion* FlashAt(u32 address)
    {
        for (FlashRegion& r : flash) {
            // Subtracting the start instead of adding the size keeps the test right for a region
            // that ends at the top of the address space.
            if (address >= r.start && address - r.start < r.bytes.size()) return &r;
        }
        return nullptr;
    }
    u8* RamAt(u32 address)
    {
        if (address >= ram_.base && address - ram_.base < ram_.bytes.size()) return &ram_.bytes[address - ram_.base];
        return nullptr;
    }
    void WriteByte(u32 address, u8 value)
    {
        if (u8* p = RamAt(address)) {
            *p = value;
        } else if (FlashAt(address) == nullptr) {
            bytes_[address] = value;  // flash takes no bus writes
        }
    }
    // RAM comes first, then flash, then the loose bytes; an address nobody wrote reads as 0.
    u8 ReadByte(u32 address)
    {
        if (u8* p = RamAt(address)) return *p;
        if (FlashRegion* r = FlashAt(address)) return r->bytes[address - r->start];
        const auto it = bytes_.find(address);
        return it != bytes_.end() ? it->second : 0;
    }

    // The core leaves halt: the program at PC starts with its registers.
    void StartProgram()
    {
        // A non-zero R1 selects the loader, so the host must clear R1 before it starts the flash
        // library.
        loader_ = core_[1] != 0;
        block_ = loader_ ? core_[1] : core_[0];
        running_ = true;
    }

    // A poll of the busy byte: the program finishes the pending command.
    void Serve()
    {
        u8* busy = RamAt(block_);
        // running_ stays set after a command, so the host can fill the block again and set the
        // busy byte without another start. A block outside RAM is not served.
        if (busy == nullptr || *busy == 0 || hangCommands) return;
        const u8 code = *RamAt(block_ + 1);
        const Command c{code, Word(block_ + 4), Word(block_ + 8), Word(block_ + 12)};
        if (loader_) {
            loaderCommands.push_back(c);
            const u32 value = RunLoader(c);
            // The loader answers at offset 20 and the library at offset 16. The busy byte is
            // cleared after the answer is in place.
            PutWord(block_ + 20, loaderReturnOverride != 0 ? loaderReturnOverride : value);
        } else {
            commands.push_back(c);
            PutWord(block_ + 16, RunLibrary(c));
        }
        *busy = 0;
    }

    u32 RunLibrary(const Command& c)
    {
        if (failCommand == c.code) return commandResult;
        switch (c.code) {
        case 1:
            // Opening needs a non-zero write unit; 0 in writeUnit_ means closed, and erase and
            // write are then refused.
            if (c.a2 == 0) return 2;
            writeUnit_ = c.a2;
            return 0;
        case 2: writeUnit_ = 0; return 0;
        case 5: {
            FlashRegion* r = FlashAt(c.a1);
            // The address must begin an erase unit, counted from the region's start: with units of
            // 0x2000, offset 0x3000 leaves 0x1000 and answers 4.
            if (writeUnit_ == 0 || r == nullptr || r->eraseUnit == 0 || (c.a1 - r->start) % r->eraseUnit != 0) return 4;
            std::fill_n(r->bytes.begin() + (c.a1 - r->start), r->eraseUnit, 0xFF);
            return 0;
        }
        case 6: {
            // The length must be whole write units: 12 bytes with a unit of 8 answers 3.
            if (writeUnit_ == 0 || c.a2 % writeUnit_ != 0) return 3;
            for (u32 i = 0; i < c.a2; ++i) {
                FlashRegion* r = FlashAt(c.a1 + i);
                u8* from = RamAt(c.a3 + i);
                // Bytes are checked as they are copied, so those written before a failure stay in
                // flash.
                if (r == nullptr || from == nullptr) return 5;
                u8& cell = r->bytes[c.a1 + i - r->start];
                // Regions without an erase unit skip this test and can be overwritten freely.
                if (r->eraseUnit != 0 && cell != 0xFF) return 6;  // not erased
                cell = *from;
            }
            return 0;
        }
        default: return 1;
        }
    }

    u32 RunLoader(const Command& c)
    {
        const auto inFlash = [&](u32 address, u32 count) {
            // The 64-bit sum cannot wrap for large counts. With 0x1000 bytes of flash, offset
            // 0xF00 and count 0x200 reach 0x1100 and are refused.
            return address >= externalStart && u64{address} - externalStart + count <= externalFlash.size();
        };
        switch (c.code) {
        case 1:
        case 5: return 0;
        case 2:
            if (!inFlash(c.a1, externalSectorSize)) return 0xBAD;
            std::fill_n(externalFlash.begin() + (c.a1 - externalStart), externalSectorSize, 0xFF);
            // Sector erase, programming and reading answer the number of bytes handled, whereas
            // the whole-chip erase answers 0.
            return externalSectorSize;
        case 3: std::fill(externalFlash.begin(), externalFlash.end(), 0xFF); return 0;
        case 4:
            if (!inFlash(c.a1, c.a3)) return 0xBAD;
            // Programming can clear bits but not set them: 0xF0 over 0x3C leaves 0x30. The source
            // buffer must lie wholly in RAM, since RamAt gives null elsewhere.
            for (u32 i = 0; i < c.a3; ++i) externalFlash[c.a1 - externalStart + i] &= *RamAt(c.a2 + i);
            return c.a3;
        case 6:
            if (!inFlash(c.a1, c.a3)) return 0xBAD;
            for (u32 i = 0; i < c.a3; ++i) *RamAt(c.a2 + i) = externalFlash[c.a1 - externalStart + i];
            return c.a3;
        default: return 0xFFFFFFFF;
        }
    }

    u32 Word(u32 address)
    {
        u32 v = 0;
        for (u32 i = 0; i < 4; ++i) v |= u32{ReadByte(address + i)} << (8 * i);
        return v;
    }
    void PutWord(u32 address, u32 value)
    {
        for (u32 i = 0; i < 4; ++i) WriteByte(address + i, static_cast<u8>(value >> (8 * i)));
    }

    u32 select_ = 0;
    u32 ctrlStat_ = 0;
    u32 posted_ = 0;
    std::array<Mem, 2> mem_{};
    Ram ram_;
    std::map<u32, u8> bytes_;
    std::map<u32, u32> ocd_;
    u32 ocdStatus_ = 0;
    std::array<u32, 4> idWords_{};
    std::array<u32, 4> idWordsWritten_{};
    bool eraseArmed_ = false;
    bool erasing_ = false;
    // Indexed by the register number in DCRSR: 0-15 are R0 to R15, and 16 is xPSR.
    std::array<u32, 17> core_{};
    u32 dcrdr_ = 0;
    u32 dhcsr_ = 0;
    bool halted_ = false;
    bool running_ = false;
    bool loader_ = false;
    // The start value is not word-aligned, so no poll can match it before a program starts.
    u32 block_ = 0xFFFFFFFF;
    u32 writeUnit_ = 0;
};
