#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "sim/emu/EmuSim.h"

// The trace and coverage registers of the emulator's FPGA, on top of the
// emulator-memory read, write and fill rows (install EmuCmdSim first): 16-bit
// registers held most significant byte first in the simulator's emulator
// memory. Single-unit word writes are logged in order; the self-clearing bits
// (memory clear, buffer transfer, block count) stay set for a number of
// reads of their register, and the buffer write address moves through a
// list of values, one per read.
namespace emusim {

class FpgaSim {
public:
    static constexpr uint32_t kCtrl = 0x400100, kBufAddr = 0x40010A, kCountCtrl = 0x400120, kCountLow = 0x400122,
                              kTrigger = 0x4017FE;
    static constexpr int kNever = -1;

    std::vector<std::pair<uint32_t, uint16_t>> writes;
    // Single-unit reads and writes in order (the value is the one written),
    // each with the place of its command in the simulator's log; cleared
    // with the log.
    struct Access {
        bool write;
        uint32_t address;
        uint16_t value;
        size_t command;
    };
    std::vector<Access> accesses;
    // Reads of the register that still see a busy bit after it is started.
    int clearReads = 2;
    int transferReads = 2;
    int countReads = 2;
    // The cycle count of all blocks that a finished count leaves.
    uint32_t allCycles = 0;
    std::deque<uint16_t> bufferAddresses;

    void Install(EmuSim& sim)
    {
        sim_ = &sim;
        Wrap(0x28D0, [this](const std::vector<uint8_t>& p) {
            for (uint32_t i = 0; p[1] == 1 && i < Be32(p, 2); ++i) {
                if (Be32(p, 6 + 8 * i) == 1) {
                    accesses.push_back({false, Be32(p, 10 + 8 * i), 0, sim_->log.size() - 1});
                    BeforeRead(Be32(p, 10 + 8 * i));
                }
            }
        }, nullptr);
        Wrap(0x28D1, nullptr, [this](const std::vector<uint8_t>& p) {
            size_t at = 6;
            for (uint32_t i = 0; p[1] == 1 && i < Be32(p, 2); ++i) {
                const uint32_t units = Be32(p, at);
                if (units == 1) {
                    Written(Be32(p, at + 4), uint16_t(p[at + 8] << 8 | p[at + 9]));
                }
                at += 8 + 2 * size_t(units);
            }
        });
        Wrap(0x28D2, nullptr, [this](const std::vector<uint8_t>& p) {
            if (p[1] == 1 && Be32(p, 2) == 1) {
                Written(Be32(p, 6), uint16_t(p[10] << 8 | p[11]));
            }
        });
    }

    uint16_t Reg(uint32_t address) const
    {
        auto byte = [this](uint32_t a) -> uint16_t {
            auto it = sim_->memory.find(a);
            return it == sim_->memory.end() ? 0 : it->second;
        };
        return uint16_t(byte(address) << 8 | byte(address + 1));
    }
    void SetReg(uint32_t address, uint16_t value)
    {
        sim_->memory[address] = uint8_t(value >> 8);
        sim_->memory[address + 1] = uint8_t(value);
    }
    // The values written to one register, in order.
    std::vector<uint16_t> WritesTo(uint32_t address) const
    {
        std::vector<uint16_t> values;
        for (auto [a, v] : writes) {
            if (a == address) {
                values.push_back(v);
            }
        }
        return values;
    }

private:
    static uint32_t Be32(const std::vector<uint8_t>& p, size_t at)
    {
        return uint32_t(p[at]) << 24 | uint32_t(p[at + 1]) << 16 | uint32_t(p[at + 2]) << 8 | p[at + 3];
    }

    using Hook = std::function<void(const std::vector<uint8_t>&)>;
    struct Busy {
        uint32_t address;
        uint16_t mask;
        int reads;
    };

    void Wrap(uint16_t word, Hook before, Hook after)
    {
        EmuSim::Command inner = sim_->commands.at(word);
        sim_->commands[word] = EmuSim::Command{inner.length, [inner, before, after](const std::vector<uint8_t>& p) {
                                                   if (before) {
                                                       before(p);
                                                   }
                                                   Reply r = inner.handle(p);
                                                   if (after) {
                                                       after(p);
                                                   }
                                                   return r;
                                               }};
    }

    void Start(uint32_t address, uint16_t mask, int reads)
    {
        SetReg(address, uint16_t(Reg(address) | mask));
        busy_.push_back({address, mask, reads});
    }

    void Written(uint32_t address, uint16_t value)
    {
        writes.emplace_back(address, value);
        accesses.push_back({true, address, value, sim_->log.size() - 1});
        if (address == kCtrl && (value & 0x10) != 0) {
            Start(kCtrl, 0x10, clearReads);
        } else if (address == kTrigger) {
            Start(kCtrl, 0x0800, transferReads);
        } else if (address == kCountCtrl && value == 0x1000) {
            SetReg(kCountCtrl, uint16_t(allCycles >> 16 & 0x7FF));
            SetReg(kCountLow, uint16_t(allCycles));
            Start(kCountCtrl, 0x1000, countReads);
        }
    }

    void BeforeRead(uint32_t address)
    {
        for (auto it = busy_.begin(); it != busy_.end();) {
            if (it->address == address && it->reads != kNever && it->reads-- == 0) {
                SetReg(address, uint16_t(Reg(address) & ~it->mask));
                it = busy_.erase(it);
            } else {
                ++it;
            }
        }
        if (address == kBufAddr && !bufferAddresses.empty()) {
            SetReg(kBufAddr, bufferAddresses.front());
            bufferAddresses.pop_front();
        }
    }

    EmuSim* sim_ = nullptr;
    std::vector<Busy> busy_;
};

}  // namespace emusim
