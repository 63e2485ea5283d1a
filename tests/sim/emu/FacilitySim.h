#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "sim/emu/EmuSim.h"

// The Veska's facility side: its registers are 32-bit words of the
// emulator's internal memory (most significant byte at the lowest address,
// as they travel), and its three transfer commands. 0x28D9 sends the block
// before its reply header; 0x28DA answers a ready word and its header at
// once, as the library sends no block after the announcement.
namespace emusim {

class FacilitySim {
public:
    std::vector<uint8_t> inData;           // what 0x28D9 sends, 0 past its end
    std::optional<uint16_t> inStatus;      // a failing status of 0x28D9
    uint32_t readyWord = 0x28D60000;       // the answer to 0x28DA
    std::optional<uint16_t> outStatus;     // a failing status of 0x28DA
    std::vector<uint32_t> outCounts;       // the byte counts 0x28DA announced
    std::vector<std::pair<uint8_t, uint8_t>> controls;
    std::vector<std::vector<uint8_t>> pointLists;  // 0x2880 parameters, in order

    // The current converter's calibration conversions, by input select (bits
    // 14-15 of the power-monitor control): a conversion started with a select
    // listed here is done at once with these four results; with another
    // select it never reports done. In force once InstallConverter ran.
    std::map<uint32_t, std::array<uint32_t, 4>> conversions;

    explicit FacilitySim(EmuSim& sim) : sim_(sim) {}

    uint32_t Reg(uint32_t address) const
    {
        uint32_t value = 0;
        for (uint32_t b = 0; b < 4; ++b) {
            auto it = sim_.memory.find(address + b);
            value = value << 8 | (it == sim_.memory.end() ? 0 : it->second);
        }
        return value;
    }
    void SetReg(uint32_t address, uint32_t value)
    {
        for (uint32_t b = 0; b < 4; ++b) {
            sim_.memory[address + b] = uint8_t(value >> (8 * (3 - b)));
        }
    }

    void Install()
    {
        auto four = [](const std::vector<uint8_t>&) -> size_t { return 4; };
        sim_.commands[0x28D9] = {four, [this](const std::vector<uint8_t>& p) {
                                     Reply r;
                                     r.endCodeOnly = true;
                                     const uint32_t n = Be32(p);
                                     for (uint32_t i = 0; i < n; ++i) {
                                         r.data.push_back(i < inData.size() ? inData[i] : 0);
                                     }
                                     Put16(r.data, 0x28D9);
                                     Put16(r.data, inStatus.value_or(0));
                                     return r;  // the trailing word is the end code
                                 }};
        sim_.commands[0x28DA] = {four, [this](const std::vector<uint8_t>& p) {
                                     Reply r;
                                     r.endCodeOnly = true;
                                     Put16(r.data, uint16_t(readyWord >> 16));
                                     r.endCode = uint16_t(readyWord);
                                     if (readyWord != 0x28D60000) {
                                         return r;
                                     }
                                     outCounts.push_back(Be32(p));
                                     Put16(r.data, r.endCode);
                                     Put16(r.data, 0x28DA);
                                     Put16(r.data, outStatus.value_or(0));
                                     r.endCode = 0;
                                     return r;
                                 }};
        // The monitor-point list: byte order, count, then number and address per point.
        sim_.commands[0x2880] = {[](const std::vector<uint8_t>& p) -> size_t {
                                     return p.size() < 2 ? 2 : 2 + 5 * size_t(p[1]);
                                 },
                                 [this](const std::vector<uint8_t>& p) {
                                     pointLists.push_back(p);
                                     return Reply{};
                                 }};
        sim_.commands[0x28DB] = {[](const std::vector<uint8_t>&) -> size_t { return 2; },
                                 [this](const std::vector<uint8_t>& p) {
                                     controls.emplace_back(p[0], p[1]);
                                     return Reply{};
                                 }};
    }

    // Register writes start conversions: bit 30 of the control is the start.
    void InstallConverter()
    {
        const auto write = sim_.commands[0x28D1].handle;
        sim_.commands[0x28D1].handle = [this, write](const std::vector<uint8_t>& p) {
            Reply r = write(p);
            const uint32_t control = Reg(kPowerControl);
            if ((control & kConversionStart) != 0) {
                const auto it = conversions.find(control & kInputSelect);
                SetReg(kPowerControl, (control & ~(kConversionStart | kConversionDone)) |
                                          (it != conversions.end() ? kConversionDone : 0));
                for (uint32_t i = 0; it != conversions.end() && i < 4; ++i) {
                    SetReg(kPowerResults + 4 * i, it->second[i]);
                }
            }
            return r;
        };
    }

private:
    static constexpr uint32_t kPowerControl = 0x07001580, kPowerResults = 0x07001590;
    static constexpr uint32_t kConversionStart = 0x40000000, kConversionDone = 0x80000000, kInputSelect = 0xC000;

    EmuSim& sim_;

    static uint32_t Be32(const std::vector<uint8_t>& p)
    {
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
    static void Put16(std::vector<uint8_t>& out, uint16_t v)
    {
        out.push_back(uint8_t(v >> 8));
        out.push_back(uint8_t(v));
    }
};

}  // namespace emusim
