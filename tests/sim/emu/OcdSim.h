#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "sim/emu/EmuSim.h"

// The target's on-chip debug unit behind the emulator's memory commands:
// 32-bit registers at 0x0100B000..0x0100FFFF (and their level-2 aliases
// 0x8100B000..), or on the first-version MCUs at 0x84000..0x85FFF, a
// little-endian area: each unit travels in the byte order its command names
// (0 least significant byte first). Written from the unit's side: the trace
// buffer window, the busy bit of the trace control, and the self-clearing
// clear request of the counters. Installing it puts its rows in front of
// the simulator's memory rows.
namespace emusim {

class OcdUnit {
public:
    static constexpr uint32_t kAlias = 0x80000000;
    static constexpr uint32_t kFirstVersionBase = 0x00084000;

    // The unit from `base` to `end`, its trace buffer window of
    // `windowBytes` 0x1000 above the base.
    explicit OcdUnit(uint32_t base = 0x0100B000, uint32_t end = 0x01010000, uint32_t windowBytes = 0x2000)
        : kBase(base), kEnd(end), kTrcCtrl(base + 0x800), kWindow(base + 0x1000), kWindowEnd(kWindow + windowBytes),
          kPpcCtrl(base + 0x310), kPpcCount(base + 0x220)
    {
    }
    // The first-version MCUs' unit with its 4 KB buffer.
    static OcdUnit FirstVersion()
    {
        OcdUnit unit(kFirstVersionBase, kFirstVersionBase + 0x2000, 0x1000);
        unit.storesReachWindow = true;
        return unit;
    }

    const uint32_t kBase, kEnd, kTrcCtrl, kWindow, kWindowEnd, kPpcCtrl, kPpcCount;
    // Called after every register write (address without alias, value).
    std::function<void(uint32_t, uint32_t)> afterStore;
    // Writes into the window change the buffer it shows.
    bool storesReachWindow = false;

    std::map<uint32_t, uint32_t> regs;
    // Every register write in order (address without alias, value).
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    // The trace buffer as the window shows it.
    std::array<uint32_t, 2048> window{};
    // Reads of the trace control that still show the busy bit.
    uint32_t busyReads = 0;
    // Reads of a counter control that still show the clear request after it
    // was set; a negative count: it never clears.
    int clearReads = 1;

    void Install(EmuSim& sim)
    {
        auto& c = sim.commands;
        Wrap(c[0x2850], [this](const P& p, Reply& r) { return Read(p, r); });
        Wrap(c[0x2851], [this](const P& p, Reply&) { return Fill(p); });
        Wrap(c[0x2852], [this](const P& p, Reply&) { return Write(p); });
    }

    uint32_t Reg(uint32_t address) const
    {
        auto it = regs.find(address);
        return it == regs.end() ? 0 : it->second;
    }

private:
    using P = std::vector<uint8_t>;
    std::map<uint32_t, int> clearing_;

    static uint32_t Be32(const P& p, size_t at)
    {
        return uint32_t(p[at]) << 24 | uint32_t(p[at + 1]) << 16 | uint32_t(p[at + 2]) << 8 | p[at + 3];
    }
    // A unit's value in the byte order of the command (its byte 1).
    static uint32_t Value(const P& p, size_t at)
    {
        return p[1] == 1 ? Be32(p, at)
                         : uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 |
                               uint32_t(p[at + 3]) << 24;
    }
    bool Ours(uint32_t address) const
    {
        const uint32_t a = address & ~kAlias;
        return a >= kBase && a < kEnd;
    }

    // The unit answers commands whose first area is its own; the others go on
    // to the target memory.
    template <class Handle>
    static void Wrap(EmuSim::Command& row, Handle handle)
    {
        auto next = row.handle;
        row.handle = [next, handle](const P& p) {
            Reply r;
            return handle(p, r) ? r : next(p);
        };
    }

    uint32_t Load(uint32_t address)
    {
        address &= ~kAlias;
        if (address >= kWindow && address < kWindowEnd) {
            return window[(address - kWindow) / 4];
        }
        uint32_t value = Reg(address);
        if (address == kTrcCtrl && busyReads > 0) {
            --busyReads;
            value |= 0x20;
        }
        auto clearing = clearing_.find(address);
        if (clearing != clearing_.end()) {
            if (clearing->second == 0) {
                regs[address] &= ~8u;
                value &= ~8u;
                clearing_.erase(clearing);
            } else if (clearing->second > 0) {
                --clearing->second;
            }
        }
        return value;
    }

    void Store(uint32_t address, uint32_t value)
    {
        address &= ~kAlias;
        writes.push_back({address, value});
        if (storesReachWindow && address >= kWindow && address < kWindowEnd) {
            window[(address - kWindow) / 4] = value;
        }
        regs[address] = value;
        if (address >= kPpcCtrl && address < kPpcCtrl + 8 && (value & 8) != 0) {
            regs[kPpcCount + (address - kPpcCtrl)] = 0;
            clearing_[address] = clearReads;
        }
        if (afterStore) {
            afterStore(address, value);
        }
    }

    bool Read(const P& p, Reply& r)
    {
        const uint32_t areas = uint32_t(p[2] << 8 | p[3]);
        if (areas == 0 || !Ours(Be32(p, 8))) {
            return false;
        }
        r.reservedWord = true;
        for (uint32_t i = 0; i < areas; ++i) {
            const uint32_t units = Be32(p, 4 + 8 * i) & 0xFFFFFF;
            const uint32_t address = Be32(p, 8 + 8 * i);
            for (uint32_t k = 0; k < units; ++k) {
                const uint32_t v = Load(address + 4 * k);
                for (int b = 0; b < 4; ++b) {
                    r.data.push_back(uint8_t(v >> (8 * (p[1] == 1 ? 3 - b : b))));
                }
            }
        }
        return true;
    }

    bool Fill(const P& p)
    {
        const uint32_t address = Be32(p, 7);
        if (!Ours(address)) {
            return false;
        }
        Store(address, Value(p, 13));
        return true;
    }

    bool Write(const P& p)
    {
        const uint32_t areas = uint32_t(p[5] << 8 | p[6]);
        if (areas == 0 || !Ours(Be32(p, 11))) {
            return false;
        }
        size_t at = 7;
        for (uint32_t i = 0; i < areas; ++i) {
            const uint32_t units = Be32(p, at) & 0xFFFFFF;
            const uint32_t address = Be32(p, at + 4);
            at += 8;
            for (uint32_t k = 0; k < units; ++k, at += 4) {
                Store(address + 4 * k, Value(p, at));
            }
        }
        return true;
    }
};

}  // namespace emusim
