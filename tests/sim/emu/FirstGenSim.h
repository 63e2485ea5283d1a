#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>
#include <string>

#include "sim/emu/EmuSim.h"

// The older emulators (1 Noxa, 2 Durra, 3 Qub) on the simulator: their
// information reply carries the firmware kind, the version fields and the
// names of the emulation level and of the flash-tool level; their voltage
// converters give 10 bits at the top of the 16-bit reading; the sum-check
// reply's first byte is the boot level's checksum; their monitor window is
// 0 to 0x3FFFF, the emulation level at 0x10000 and the flash-tool level at
// 0x30000, each ending in a 4-byte checksum word.
namespace emusim {

class FirstGenSim {
public:
    // Reply offsets of the information fields.
    static constexpr size_t kLevelWord = 6, kState = 11, kKind = 12, kEmlVersion = 16, kEmlHalf1 = 20, kEmlHalf2 = 22,
                            kEmlName = 24, kYwjVersion = 40, kYwjName = 48;
    // Where a firmware image keeps the fields the emulator reports.
    static constexpr uint32_t kImageEmlVersion = 0x10000, kImageEmlName = 0x10008, kImageEmlKind = 0x10018,
                              kImageYwjVersion = 0x3FF80, kImageYwjName = 0x3FF84;

    static constexpr uint32_t kSystemControl = 0x00080006;

    // The ID each emulator's download open expects.
    static uint32_t EmulatorId(uint8_t type)
    {
        switch (type) {
        case 1:
            return 0x4E4F58FF;
        case 4:
            return 0x564B4CFF;
        case 5:
            return 0x564BFFFF;
        default:
            return 0x445552FF;
        }
    }

    // A reading whose top 10 bits are `tenBits`.
    static uint16_t Reading(uint16_t tenBits) { return uint16_t(tenBits << 6); }

    void Become(EmuSim& sim, uint8_t type)
    {
        sim.type = type;
        sim.rawVbus = Reading(900);
        sim.rawUvcc = 0;
        Put32(sim, kKind, kind);
        // The Durra's level word tells its board: a top-10-bit reading of
        // 0x3A0 is board 1, the one with the measuring resource.
        Put16(sim, kLevelWord, type == 2 ? Reading(0x3A0) : 0);
        // The older MCUs' system control register: internal ROM on, external
        // bus off (in either byte order).
        sim.target[kSystemControl] = 0x01;
        sim.target[kSystemControl + 1] = 0x01;
        // A Qub's MCU description ends in its 4-byte target supply instead
        // of the core type and floating-point kind bytes.
        if (type == 3 && !qubDescription) {
            auto length = sim.commands[0x2810].length;
            sim.commands[0x2810].length = [length](const std::vector<uint8_t>& p) { return length(p) + 2; };
            qubDescription = true;
        }
    }

    // The RAM monitor's reply pair of one address: the block and the upper
    // offset bits, then the low offset byte. `pairCount` overrides the count
    // the data read reports.
    static uint8_t PairFirst(uint32_t block, uint32_t offset) { return uint8_t(0xA0 | block << 2 | offset >> 8); }
    static uint8_t PairSecond(uint32_t offset) { return uint8_t(offset); }
    std::optional<uint16_t> pairCount;

    void InstallRamMonitor(EmuSim& sim)
    {
        const auto fixed = [](size_t n) { return [n](const std::vector<uint8_t>&) { return n; }; };
        const auto none = [](const std::vector<uint8_t>&) { return Reply{}; };
        sim.commands[0x28B0] = {fixed(29), none};
        sim.commands[0x28B2] = {fixed(10), none};
        sim.commands[0x28B4] = {fixed(0), none};
        sim.commands[0x28B3] = {fixed(5), [this](const std::vector<uint8_t>& p) {
                                    const uint32_t block = p[0];
                                    const uint32_t start = uint32_t(p[1] << 8 | p[2]);
                                    const uint16_t length = uint16_t(p[3] << 8 | p[4]);
                                    const uint16_t count = pairCount.value_or(length);
                                    Reply r{{uint8_t(count >> 8), uint8_t(count)}};
                                    for (uint32_t k = 0; k < count; ++k) {
                                        r.data.push_back(PairFirst(block, start + k));
                                        r.data.push_back(PairSecond(start + k));
                                    }
                                    return r;
                                }};
    }

    // The ID-code step: the 16-byte code, answered with one result byte (1
    // accepted, 2 refused, anything else failed).
    uint8_t idCodeResult = 1;
    void InstallIdCode(EmuSim& sim)
    {
        sim.commands[0x280B] = {[](const std::vector<uint8_t>&) -> size_t { return 16; },
                                [this](const std::vector<uint8_t>&) { return Reply{{idCodeResult}}; }};
    }

    // The emulator reports these version fields and names.
    static void Report(EmuSim& sim, uint32_t emlVersion, uint16_t half1, uint16_t half2, const std::string& emlName,
                       uint32_t ywjVersion, const std::string& ywjName)
    {
        Put32(sim, kEmlVersion, emlVersion);
        Put16(sim, kEmlHalf1, half1);
        Put16(sim, kEmlHalf2, half2);
        Name(sim, kEmlName, emlName);
        Put32(sim, kYwjVersion, ywjVersion);
        Name(sim, kYwjName, ywjName);
    }

    // After a download the emulator runs and reports what its memory holds.
    static void Adopt(EmuSim& sim)
    {
        for (size_t i = 0; i < 8; ++i) {
            sim.einf[kEmlVersion + i] = sim.memory[kImageEmlVersion + uint32_t(i)];
        }
        for (size_t i = 0; i < 16; ++i) {
            sim.einf[kEmlName + i] = sim.memory[kImageEmlName + uint32_t(i)];
        }
        for (size_t i = 0; i < 4; ++i) {
            sim.einf[kYwjVersion + i] = sim.memory[kImageYwjVersion + uint32_t(i)];
        }
        for (size_t i = 0; i < 16; ++i) {
            sim.einf[kYwjName + i] = sim.memory[kImageYwjName + uint32_t(i)];
        }
    }

    // The Qub's flash write start: an erase list comes in pieces of at most
    // 407 entries, each piece carrying the list's total count, the entries
    // it holds, the write-program number and the byte order. The listed
    // blocks are erased as their pieces come.
    static constexpr uint32_t kQubPieceEntries = 407;
    void InstallQubWriteStart(EmuSim& sim)
    {
        qubListed = 0;
        const auto pieceEntries = [this](uint32_t total) { return std::min(kQubPieceEntries, total - qubListed); };
        sim.commands[0x2859] = {[pieceEntries](const std::vector<uint8_t>& p) -> size_t {
                                    if (p.size() < 2) {
                                        return 2;
                                    }
                                    if (Be16(p, 0) != 1) {
                                        return 4;
                                    }
                                    return p.size() < 6 ? 6 : 6 + 5 * size_t(pieceEntries(Be32(p, 2))) + 2;
                                },
                                [&sim, this, pieceEntries](const std::vector<uint8_t>& p) {
                                    if (Be16(p, 0) == 1) {
                                        const uint32_t total = Be32(p, 2);
                                        const uint32_t n = pieceEntries(total);
                                        for (uint32_t i = 0; i < n; ++i) {
                                            Erase(sim, Be32(p, 6 + 5 * i));
                                        }
                                        qubListed += n;
                                        if (qubListed >= total) {
                                            qubListed = 0;
                                        }
                                    }
                                    return Reply{};
                                }};
    }
    uint32_t qubListed = 0;

    uint32_t kind = 0x00000002;
    bool qubDescription = false;

private:
    static uint16_t Be16(const std::vector<uint8_t>& p, size_t at) { return uint16_t(p[at] << 8 | p[at + 1]); }
    static uint32_t Be32(const std::vector<uint8_t>& p, size_t at)
    {
        return uint32_t(Be16(p, at)) << 16 | Be16(p, at + 2);
    }
    static void Erase(EmuSim& sim, uint32_t start)
    {
        auto block = sim.flashBlocks.find(start);
        for (uint32_t b = 0; block != sim.flashBlocks.end() && b < block->second; ++b) {
            sim.target[start + b] = 0xFF;
        }
    }
    static void Put16(EmuSim& sim, size_t at, uint16_t v)
    {
        sim.einf[at] = uint8_t(v >> 8);
        sim.einf[at + 1] = uint8_t(v);
    }
    static void Put32(EmuSim& sim, size_t at, uint32_t v)
    {
        Put16(sim, at, uint16_t(v >> 16));
        Put16(sim, at + 2, uint16_t(v));
    }
    static void Name(EmuSim& sim, size_t at, const std::string& name)
    {
        std::string padded = name;
        padded.resize(16, ' ');
        std::memcpy(&sim.einf[at], padded.data(), 16);
    }
};

}  // namespace emusim
