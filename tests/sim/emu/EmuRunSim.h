#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "sim/emu/EmuSim.h"

// The target core behind the emulator's run-control, register, status,
// power and reset commands, written from the emulator's side: registers the
// host reads and writes, a run state, and scripts that say where a step or a
// run stops. Installing it adds its rows to the simulator's command table.
namespace emusim {

class RunTarget {
public:
    // Where a step ends: a program counter, or nothing when the core does
    // not stop (the step is answered "halted" with an unknown halt code).
    std::deque<std::optional<uint32_t>> stepEnds;
    // A run in progress stops after this many program-state polls, at
    // this program counter with this break cause; an empty script keeps it
    // running until the stop command.
    struct Stop {
        uint32_t polls;
        uint32_t pc;
        uint32_t cause;
    };
    std::deque<Stop> runStops;
    uint32_t stepLength = 2;  // the default step advances the program counter by this much

    bool running = false;
    // The status reports the core halted while the program state says it runs
    // (the emulator resuming it from a break of its own).
    bool statusSaysHalted = false;
    uint32_t breakCause = 0;
    uint8_t combination = 0;
    std::array<uint32_t, 50> reg2{};
    std::array<uint32_t, 35> reg1{};
    std::array<uint32_t, 36> areg{};
    std::array<std::array<uint32_t, 23>, 256> banks{};
    uint32_t resetPc = 0xFFFF0000;
    uint8_t srestStatus = 1;
    // Status reply fields.
    uint8_t mcuState = 0;
    uint8_t romState = 1;
    uint8_t endianFlag = 0;
    uint8_t bootStatus = 0;
    uint8_t waitState = 0;
    std::vector<std::array<uint8_t, 3>> powerCommands;

    static constexpr uint32_t kPc = 23, kFirstSetPc = 19;
    // The first-generation emulators keep the program counter in the first
    // register set (they have no second one), and their status reply ends
    // after the I/O register part.
    bool firstGeneration = false;
    static constexpr uint16_t kNotStopped = 0x0030;

    void Install(EmuSim& sim)
    {
        sim_ = &sim;
        auto& c = sim.commands;
        c[0x2804] = Row(3, [this](const P& p) {
            powerCommands.push_back({p[0], p[1], p[2]});
            return Reply{};
        });
        c[0x280E] = Row(0, [](const P&) { return Reply{}; });
        c[0x2814] = Row(4, [this](const P& p) { return Status(Be32(p, 0)); });
        c[0x2820] = Row(0, [this](const P&) {
            running = false;
            PcRegister() = resetPc;
            return Reply{};
        });
        c[0x2823] = Row(0, [this](const P&) {
            running = false;
            if (srestStatus == 1) {
                PcRegister() = resetPc;
            }
            return Reply{{srestStatus}};
        });
        c[0x2824] = Row(0, [](const P&) { return Reply{}; });
        c[0x2830] = EmuSim::Command{[this](const P&) -> size_t { return sim_->type == 5 ? 1 : 0; },
                                    [this](const P&) {
                                        running = true;
                                        return Reply{};
                                    }};
        c[0x2832] = Row(0, [this](const P&) { return Prog(); });
        c[0x2833] = Row(0, [this](const P&) {
            running = false;
            return Reply{};
        });
        c[0x2834] = Row(0, [this](const P&) {
            Reply r;
            Put32(r.data, breakCause);
            r.data.push_back(combination);
            r.data.push_back(0xA1);
            r.data.push_back(0xA2);
            return r;
        });
        c[0x2835] = Row(4, [this](const P&) { return Step(); });
        c[0x283A] = Row(5, [this](const P& p) {
            stepEnds.push_front(Be32(p, 0));
            return Step();
        });
        c[0x2840] = Row(140, [this](const P& p) { return Store(reg1, p); });
        c[0x2841] = Row(2, [this](const P& p) { return Load(reg1, Be16(p, 0)); });
        c[0x2844] = Row(144, [this](const P& p) { return Store(areg, p); });
        c[0x2845] = Row(2, [this](const P& p) { return Load(areg, Be16(p, 0)); });
        c[0x2846] = Row(93, [this](const P& p) {
            for (size_t i = 0; i < 23; ++i) {
                banks[p[0]][i] = Be32(p, 1 + 4 * i);
            }
            return Reply{};
        });
        c[0x2847] = Row(1, [this](const P& p) {
            Reply r;
            for (uint32_t v : banks[p[0]]) {
                Put32(r.data, v);
            }
            return r;
        });
        c[0x284B] = Row(200, [this](const P& p) { return Store(reg2, p); });
        c[0x284C] = Row(2, [this](const P& p) { return Load(reg2, Be16(p, 0)); });
    }

    uint32_t Pc() const { return firstGeneration ? reg1[kFirstSetPc] : reg2[kPc]; }

private:
    using P = std::vector<uint8_t>;
    EmuSim* sim_ = nullptr;

    uint32_t& PcRegister() { return firstGeneration ? reg1[kFirstSetPc] : reg2[kPc]; }

    static EmuSim::Command Row(size_t n, std::function<Reply(const P&)> handle)
    {
        return EmuSim::Command{[n](const P&) { return n; }, std::move(handle)};
    }
    static uint16_t Be16(const P& p, size_t at) { return uint16_t(p[at] << 8 | p[at + 1]); }
    static uint32_t Be32(const P& p, size_t at) { return uint32_t(Be16(p, at)) << 16 | Be16(p, at + 2); }
    static void Put16(std::vector<uint8_t>& out, uint32_t v)
    {
        out.push_back(uint8_t(v >> 8));
        out.push_back(uint8_t(v));
    }
    static void Put32(std::vector<uint8_t>& out, uint32_t v)
    {
        Put16(out, v >> 16);
        Put16(out, v);
    }

    template <size_t N>
    static Reply Store(std::array<uint32_t, N>& regs, const P& p)
    {
        for (size_t i = 0; i < N; ++i) {
            regs[i] = Be32(p, 4 * i);
        }
        return Reply{};
    }
    template <size_t N>
    static Reply Load(const std::array<uint32_t, N>& regs, uint16_t index)
    {
        Reply r;
        if (index == 255) {
            for (uint32_t v : regs) {
                Put32(r.data, v);
            }
        } else {
            Put32(r.data, regs.at(index));
        }
        return r;
    }

    // Steps end at the scripted address; without a script the core moves on
    // by one instruction.
    Reply Step()
    {
        std::optional<uint32_t> end = PcRegister() + stepLength;
        if (!stepEnds.empty()) {
            end = stepEnds.front();
            stepEnds.pop_front();
        }
        if (!end) {
            running = true;
            sim_->faults[0x2835].status = EmuSim::kHalted;
            sim_->faults[0x2835].haltCode = kNotStopped;
            sim_->faults[0x283A] = sim_->faults[0x2835];
            return Reply{};
        }
        sim_->faults.erase(0x2835);
        sim_->faults.erase(0x283A);
        PcRegister() = *end;
        breakCause = 4;
        Reply r;
        Put32(r.data, 0);
        Put32(r.data, *end);
        Put16(r.data, 0x5A5A);
        Put16(r.data, stepLength);
        return r;
    }

    Reply Prog()
    {
        if (running && !runStops.empty() && --runStops.front().polls == 0) {
            running = false;
            PcRegister() = runStops.front().pc;
            breakCause = runStops.front().cause;
            runStops.pop_front();
        }
        Reply r;
        Put32(r.data, running ? 1 : 0);
        Put32(r.data, PcRegister());
        Put32(r.data, 0x33333333);
        Put16(r.data, 0x4444);
        Put16(r.data, 0x5555);
        Put32(r.data, 0x66666666);
        return r;
    }

    Reply Status(uint32_t mask)
    {
        Reply r{{mcuState}};
        if ((mask & 1) != 0) {
            r.data.push_back(1);
            Put16(r.data, 2048);
            r.data.push_back(1);
            Put32(r.data, 100);
            Put32(r.data, 0);
            Put32(r.data, 0x77777777);
        }
        if ((mask & (2 | 8 | 16)) != 0) {
            for (uint8_t f : {uint8_t(1), uint8_t(0), uint8_t(1), uint8_t(running && !statusSaysHalted ? 1 : 0), uint8_t(9)}) {
                r.data.push_back(f);
            }
            Put32(r.data, 4000000);
            for (uint16_t v : {0x0101, 0x0202, 0x0303}) {
                Put16(r.data, v);
            }
        }
        if ((mask & 4) != 0) {
            for (uint8_t b : {endianFlag, uint8_t(0x11), uint8_t(0x22), romState}) {
                r.data.push_back(b);
            }
            Put32(r.data, 0xAABBCCDD);
            Put32(r.data, 0x01020304);
        }
        if (!firstGeneration) {
            r.data.push_back(waitState);
            r.data.push_back(bootStatus);
        }
        return r;
    }
};

}  // namespace emusim
