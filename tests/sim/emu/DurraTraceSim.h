#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sim/emu/EmuCmdSim.h"
#include "sim/emu/EmuSim.h"
#include "sim/emu/FirstGenTraceEncoder.h"
#include "sim/emu/FpgaSim.h"
#include "sim/emu/OcdSim.h"

// The Durra of board 1 with its trace hardware: the emulator's FPGA trace
// registers and trace memory (blocks and cycle counts of the simulator), and
// a first-version MCU's on-chip trace unit at its fixed addresses. Written
// from the unit's side:
// - 0x84804 stop control: 0 resets the unit and lets it run, 1 or 3 stops it;
// - 0x84800 bit 5 is set while the unit still stops (`busyReads` reads);
// - 0x84870 input pointer and 0x84874 output pointer of the buffer at
//   0x85000..0x85FFF (16-byte entries);
// - a reset while the first buffer entry is not 0 sends that entry on to
//   the FPGA (`sent`) and leaves the input pointer behind it, unless
//   `holdsEntries` says the unit never sends.
namespace emusim {

class DurraTraceSim {
public:
    static constexpr uint32_t kStatus = 0x84800, kStop = 0x84804, kCtrl = 0x84810, kInPtr = 0x84870,
                              kOutPtr = 0x84874, kBuffer = 0x85000, kEntryBytes = 16;

    EmuCmdSim rows;
    FpgaSim fpga;
    OcdUnit unit = OcdUnit::FirstVersion();
    // The entries the unit sent to the FPGA: their first three words.
    std::vector<std::array<uint32_t, 3>> sent;
    bool holdsEntries = false;

    void Install(EmuSim& sim)
    {
        rows.Install(sim);
        fpga.Install(sim);
        unit.Install(sim);
        unit.afterStore = [this](uint32_t address, uint32_t value) {
            if (address == kStop && value == 0 && !holdsEntries && Word(kBuffer) != 0) {
                sent.push_back({Word(kBuffer), Word(kBuffer + 4), Word(kBuffer + 8)});
                unit.regs[kInPtr] = kBuffer + kEntryBytes;
            }
        };
    }

    // The FPGA as a recording left it: memory, buffer, write addresses,
    // counts and the full flag.
    void Load(EmuSim& sim, const FirstGenTraceEncoder::Image& img)
    {
        const uint32_t blocks = uint32_t(img.memory.size() / 2048);
        uint32_t total = 0;
        for (uint32_t b = 0; b < blocks; ++b) {
            sim.traceBlocks[b].assign(img.memory.begin() + long(b) * 2048, img.memory.begin() + long(b + 1) * 2048);
            sim.traceCycles[b] = img.blockCycles[b];
            total += img.blockCycles[b];
        }
        for (size_t k = 0; k < img.buffer.size(); ++k) {
            sim.memory[uint32_t(0x401000 + 2 * k)] = uint8_t(img.buffer[k] >> 8);
            sim.memory[uint32_t(0x401000 + 2 * k + 1)] = uint8_t(img.buffer[k]);
        }
        fpga.allCycles = total;
        fpga.SetReg(0x400100, uint16_t(0x0002 | (img.full ? 0x0400 : 0)));
        fpga.SetReg(0x40010A, uint16_t(img.x));
        fpga.SetReg(0x40010C, uint16_t(img.w));
    }

    uint32_t Word(uint32_t address) const { return unit.window[(address - kBuffer) / 4]; }
    void SetWord(uint32_t address, uint32_t value) { unit.window[(address - kBuffer) / 4] = value; }
    // True once the unit was last told to run (reset) rather than stop.
    bool Running() const { return unit.Reg(kStop) == 0; }
};

}  // namespace emusim
