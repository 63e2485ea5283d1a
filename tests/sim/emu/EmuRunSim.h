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

    void Install(EmuSim& sim);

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
    static Reply Store(std::array<uint32_t, N>& regs, const P& p);
    template <size_t N>
    static Reply Load(const std::array<uint32_t, N>& regs, uint16_t index);

    // Steps end at the scripted address; without a script the core moves on
    // by one instruction.
    Reply Step();

    Reply Prog();

    Reply Status(uint32_t mask);
};

}  // namespace emusim
