#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "sim/emu/EmuSim.h"

// The emulator's side of the JTAG clock, scan, scan-access register and
// debug data channel commands. Parameters reach the simulator's log
// as they travel; the rows answer from the state below. Installing it adds
// its rows to the simulator's command table.
namespace emusim {

class DebugPortTarget {
public:
    uint8_t jtagClock = 0;
    // The word a scan shifts out (the same for every scan kind).
    uint32_t scanOut = 0;
    // The scan and GEMD replies end after two of their four data bytes.
    bool shortWordReply = false;
    uint32_t gemd = 0;
    std::map<uint8_t, uint32_t> sar;
    // Bytes the target program put into the channel, and those it got.
    std::deque<uint8_t> c2e;
    std::vector<uint8_t> e2c;

    void Install(EmuSim& sim)
    {
        auto& c = sim.commands;
        c[0x2890] = Row(1, [this](const P& p) {
            jtagClock = p[0];
            return Reply{};
        });
        c[0x2891] = Row(0, [this](const P&) { return Reply{{jtagClock}}; });
        for (uint16_t word : {0x28F5, 0x28F6, 0x28FB}) {
            c[word] = Row(5, [this](const P&) { return WordReply(scanOut); });
        }
        c[0x28F7] = EmuSim::Command{[](const P& p) -> size_t { return p.empty() ? 1 : 1 + 4 * size_t(p[0]); },
                                    [](const P&) { return Reply{}; }};
        c[0x28F8] = Row(0, [](const P&) { return Reply{}; });
        c[0x28F9] = Row(0, [this](const P&) { return WordReply(gemd); });
        c[0x28FA] = Row(4, [](const P&) { return Reply{}; });
        c[0x2842] = Row(6, [this](const P& p) {
            sar[p[1]] = Be32(p, 2);
            return Reply{};
        });
        c[0x2843] = Row(2, [this](const P& p) { return WordReply(sar[p[1]]); });
        c[0x2848] = Row(8, [this](const P& p) {
            Reply r;
            for (uint32_t i = 0; i < Be32(p, 4); ++i) {
                r.data.push_back(c2e.empty() ? 0 : c2e.front());
                if (!c2e.empty()) {
                    c2e.pop_front();
                }
            }
            return r;
        });
        c[0x2849] = EmuSim::Command{[](const P& p) -> size_t { return p.size() < 8 ? 8 : 8 + size_t(Be32(p, 4)); },
                                    [this](const P& p) {
                                        e2c.insert(e2c.end(), p.begin() + 8, p.end());
                                        return Reply{};
                                    }};
    }

private:
    using P = std::vector<uint8_t>;
    static EmuSim::Command Row(size_t n, std::function<Reply(const P&)> handle)
    {
        return EmuSim::Command{[n](const P&) { return n; }, std::move(handle)};
    }
    static uint32_t Be32(const P& p, size_t at)
    {
        return uint32_t(p[at]) << 24 | uint32_t(p[at + 1]) << 16 | uint32_t(p[at + 2]) << 8 | p[at + 3];
    }
    Reply WordReply(uint32_t v) const
    {
        Reply r;
        r.data = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
        if (shortWordReply) {
            r.data.resize(2);
            r.noEndCode = true;
        }
        return r;
    }
};

}  // namespace emusim
