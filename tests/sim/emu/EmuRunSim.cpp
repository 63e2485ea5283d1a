/*
 * Models a target core by keeping its registers and run state in members that the command handlers
 * read and change. Steps and runs end where the scripts stepEnds and runStops say, one entry used
 * up at a time, and the stop shows in the program counter and break cause. Most handlers only
 * build a reply, but Step also writes the simulator's fault table to turn its own answer into a
 * halt. The simulator passed to Install must therefore outlive the rows.
 */
#include "sim/emu/EmuRunSim.h"

namespace emusim {

void RunTarget::Install(EmuSim& sim)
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
    // The length is worked out when the command arrives, so a type changed after Install still
    // counts: type 5 sends one parameter byte, others none.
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
        // The end address goes to the front, so this step uses it at once and the scripted ends
        // behind it stay for later steps.
        stepEnds.push_front(Be32(p, 0));
        return Step();
    });
    // The lengths are the register counts times 4: 35 give 140, 36 give 144 and 50 give 200. The
    // bank row has one bank byte before 23 registers, hence 93.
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

template <size_t N>
Reply RunTarget::Store(std::array<uint32_t, N>& regs, const P& p)
{
    for (size_t i = 0; i < N; ++i) {
        regs[i] = Be32(p, 4 * i);
    }
    return Reply{};
}

template <size_t N>
Reply RunTarget::Load(const std::array<uint32_t, N>& regs, uint16_t index)
{
    Reply r;
    // Index 255 asks for the whole set. Another index must lie inside the set, or at() throws.
    if (index == 255) {
        for (uint32_t v : regs) {
            Put32(r.data, v);
        }
    } else {
        Put32(r.data, regs.at(index));
    }
    return r;
}

Reply RunTarget::Step()
{
    std::optional<uint32_t> end = PcRegister() + stepLength;
    if (!stepEnds.empty()) {
        end = stepEnds.front();
        stepEnds.pop_front();
    }
    if (!end) {
        running = true;
        // The simulator looks up standing faults after the handler has run, so a fault set here
        // already shapes this very answer.
        sim_->faults[0x2835].status = EmuSim::kHalted;
        sim_->faults[0x2835].haltCode = kNotStopped;
        sim_->faults[0x283A] = sim_->faults[0x2835];
        return Reply{};
    }
    // A step that does end removes both faults, or the halted answer would carry on. This also
    // drops faults set on these two words from elsewhere.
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

Reply RunTarget::Prog()
{
    // Only polls of a running core count. With polls at 1 the first poll already reports the stop;
    // 0 would wrap round and not stop the run soon.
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

Reply RunTarget::Status(uint32_t mask)
{
    Reply r{{mcuState}};
    // The parts follow in this fixed order whichever mask bits are set, and any of the bits 2, 8
    // and 16 brings the whole second part once.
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
}  // namespace emusim
