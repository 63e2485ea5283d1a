#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "sim/emu/EmuSim.h"
#include "sim/emu/ExtFlashChip.h"

// The host's external-flash write program as it runs on the target, seen
// from the emulator's side of the commands 0x2853 (write start), 0x2854
// (write, by type) and 0x2855 (write end): it erases and programs the chips
// on the bus and answers polls. Installs its rows and the bus hooks into a
// simulator.
namespace emusim {

class ExtFlashProgram {
public:
    static constexpr uint16_t kOperationFailed = 0x0500;
    static constexpr uint16_t kIdMismatch = 0x0503;

    std::vector<ExtFlashChip*> chips;
    uint32_t busyPolls = 1;                  // erase-state polls that answer "busy" after each erase
    std::map<uint8_t, uint16_t> failType;    // a failing status per write type
    std::map<uint8_t, int> typeCount;        // write commands seen, per type
    uint8_t workRamOrder = 0;
    uint32_t sectorStart = 0;

    void Install(EmuSim& sim)
    {
        sim.busWrite = [this](uint32_t address, uint32_t, uint32_t value) {
            ExtFlashChip* chip = ChipAt(address);
            return chip != nullptr && chip->Write(address, value);
        };
        sim.busRead = [this](uint32_t address, uint32_t unit) -> std::optional<uint32_t> {
            ExtFlashChip* chip = ChipAt(address);
            return chip == nullptr ? std::nullopt : chip->Read(address, unit);
        };
        sim.commands[0x2853] = {[](const std::vector<uint8_t>&) -> size_t { return 31; },
                                [this](const std::vector<uint8_t>& p) {
                                    workRamOrder = p[2];
                                    sectorStart = Be32(p, 15);
                                    return Reply{};
                                }};
        sim.commands[0x2854] = {WriteLength, [this](const std::vector<uint8_t>& p) { return Write(p); }};
        sim.commands[0x2855] = {[](const std::vector<uint8_t>&) -> size_t { return 0; },
                                [](const std::vector<uint8_t>&) { return Reply{}; }};
    }

private:
    uint32_t busy_ = 0;

    static uint32_t Be32(const std::vector<uint8_t>& p, size_t at)
    {
        return uint32_t(p[at]) << 24 | uint32_t(p[at + 1]) << 16 | uint32_t(p[at + 2]) << 8 | p[at + 3];
    }

    ExtFlashChip* ChipAt(uint32_t address)
    {
        for (ExtFlashChip* chip : chips) {
            if (chip->Holds(address)) {
                return chip;
            }
        }
        return nullptr;
    }

    static size_t WriteLength(const std::vector<uint8_t>& p)
    {
        if (p.empty()) {
            return 1;
        }
        switch (p[0]) {
        case 2:
            return 263;
        case 3:
            return p.size() < 7 ? 7 : (p[5] << 8 | p[6]) != 0 ? 263 : 7;
        case 5:
            return 9;
        default:
            return 5;
        }
    }

    static Reply Answer(uint16_t value, std::optional<uint16_t> status = std::nullopt)
    {
        Reply r{{uint8_t(value >> 8), uint8_t(value)}};
        r.status = status;
        return r;
    }

    // A page as the chip's bus cycles: 16-bit units are read from the work
    // RAM in its byte order and laid on the bus high byte first.
    std::vector<uint8_t> BusBytes(const ExtFlashChip& chip, const std::vector<uint8_t>& p) const
    {
        std::vector<uint8_t> bytes(p.begin() + 7, p.begin() + 263);
        if (chip.spec.configuration != 5 && workRamOrder == 0) {
            for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
                std::swap(bytes[i], bytes[i + 1]);
            }
        }
        return bytes;
    }

    Reply Write(const std::vector<uint8_t>& p)
    {
        const uint8_t type = p[0];
        ++typeCount[type];
        if (failType.count(type) != 0) {
            return Answer(0, failType.at(type));
        }
        const uint32_t address = Be32(p, 1);
        ExtFlashChip* chip = ChipAt(type == 5 ? sectorStart : address);
        if (chip == nullptr) {
            return Answer(0, kOperationFailed);
        }
        switch (type) {
        case 0:
        case 1: {
            const size_t sector = chip->SectorOf(address);
            if (type == 0) {
                chip->locks.erase(sector);
            }
            if (chip->locks.count(sector) == 0) {
                chip->EraseSector(sector);
            }
            busy_ = busyPolls;
            return Answer(0);
        }
        case 2:
        case 3:
            if (p.size() == 7) {
                if (busy_ > 0) {
                    --busy_;
                    return Answer(0);
                }
                return Answer(1);
            }
            return chip->Program(address, BusBytes(*chip, p)) ? Answer(0) : Answer(0, kOperationFailed);
        case 4:
            for (size_t s = 0; s < chip->Sectors(); ++s) {
                if (chip->locks.count(s) == 0) {
                    chip->EraseSector(s);
                }
            }
            busy_ = busyPolls;
            return Answer(0);
        case 5:
            return Be32(p, 1) == chip->spec.maker && Be32(p, 5) == chip->spec.device ? Answer(0)
                                                                                       : Answer(0, kIdMismatch);
        default:
            chip->ReadArrayMode();
            return Answer(0);
        }
    }
};

}  // namespace emusim
