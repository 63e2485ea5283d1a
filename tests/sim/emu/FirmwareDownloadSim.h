#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "sim/emu/EmuSim.h"

// The emulator's side of the firmware-level downloads and the FPGA
// configuration. A download word (0x2801 emulation firmware, 0x281C flash
// tool, 0x281E communication monitor, 0x28F4 all levels) carries, in turn:
// the open (the emulator ID), the open's second exchange (nothing), then
// blocks (0: a first phase answered with one word, followed by a data phase
// of address, length and bytes without a word) until the close (1). The
// FPGA word 0x2802 takes the open (0 and a parameter), then blocks
// (length and bytes).
namespace emusim {

class FirmwareDownloadSim {
public:
    static constexpr uint16_t kWrongId = 0x0101;

    uint32_t emulatorId = 0x564BFFFF;
    struct Block {
        uint32_t address;
        uint32_t length;
    };
    std::vector<Block> blocks;          // data phases received, in order
    std::vector<uint8_t> bitstream;     // FPGA data received
    uint16_t fpgaParameter = 0;
    bool fpgaOpen = false;
    std::optional<uint32_t> lostByte;   // an address whose byte is stored inverted
    // Per word: the status that refuses the open's second exchange, and the
    // one that refuses the close (which closes the download all the same).
    std::map<uint16_t, uint16_t> openRefusal, closeRefusal;
    // The status that refuses a block's data phase, which then stores nothing.
    std::optional<uint16_t> blockRefusal;

    // Whether a download of the word is open (its open began, no close since).
    bool Open(uint16_t word) const { return stage_.count(word) != 0 && stage_.at(word) != 0; }

    void Install(EmuSim& sim)
    {
        for (uint16_t word : {0x2801, 0x281C, 0x281E, 0x28F4}) {
            InstallStaged(sim, word);
        }
        sim.commands[0x2802] = {[this](const std::vector<uint8_t>& p) -> size_t {
                                    if (!fpgaOpen) {
                                        return 4;
                                    }
                                    return p.size() < 4 ? 4 : 4 + size_t(Be32(p, 0));
                                },
                                [this](const std::vector<uint8_t>& p) {
                                    if (!fpgaOpen) {
                                        fpgaOpen = true;
                                        fpgaParameter = uint16_t(p[2] << 8 | p[3]);
                                    } else {
                                        bitstream.insert(bitstream.end(), p.begin() + 4, p.end());
                                    }
                                    return Reply{};
                                }};
    }

    // Another word that writes emulator memory through the same stages (the
    // older emulators' select-ID store, 0x28F2).
    void InstallStaged(EmuSim& sim, uint16_t word)
    {
        sim.commands[word] = {[this, word](const std::vector<uint8_t>&) -> size_t {
                                  const int stage = stage_[word];
                                  return stage == 0 ? 4 : stage == 1 ? 0 : 2;
                              },
                              [this, word, &sim](const std::vector<uint8_t>& p) { return Download(sim, word, p); }};
    }

private:
    std::map<uint16_t, int> stage_;

    static Reply Refused(const std::map<uint16_t, uint16_t>& refusals, uint16_t word)
    {
        Reply reply;
        if (refusals.count(word) != 0) {
            reply.status = refusals.at(word);
        }
        return reply;
    }

    static uint32_t Be32(const std::vector<uint8_t>& p, size_t at)
    {
        return uint32_t(p[at]) << 24 | uint32_t(p[at + 1]) << 16 | uint32_t(p[at + 2]) << 8 | p[at + 3];
    }

    Reply Download(EmuSim& sim, uint16_t word, const std::vector<uint8_t>& p)
    {
        int& stage = stage_[word];
        if (stage == 0) {
            if (Be32(p, 0) != emulatorId) {
                Reply refused;
                refused.status = kWrongId;
                return refused;
            }
            stage = 1;
            return Reply{};
        }
        if (stage == 1) {
            stage = 2;
            return Refused(openRefusal, word);
        }
        if (p[1] == 1) {
            stage = 0;
            return Refused(closeRefusal, word);
        }
        sim.dataPhase = EmuSim::DataPhase{
            word, [](const std::vector<uint8_t>& b) -> size_t { return b.size() < 8 ? 8 : 8 + size_t(Be32(b, 4)); },
            [this, &sim](const std::vector<uint8_t>& b) {
                if (blockRefusal) {
                    Reply refused;
                    refused.status = *blockRefusal;
                    return refused;
                }
                const uint32_t address = Be32(b, 0);
                const uint32_t length = Be32(b, 4);
                blocks.push_back({address, length});
                for (uint32_t i = 0; i < length; ++i) {
                    sim.memory[address + i] = uint8_t(b[8 + i] ^ (lostByte == address + i ? 0xFF : 0));
                }
                return Reply{};
            }};
        Reply first{{0, 0}};
        first.noEndCode = true;
        return first;
    }
};

}  // namespace emusim
