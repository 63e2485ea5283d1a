#pragma once

#include <cstring>
#include <tuple>
#include <vector>

#include "emulib/firstgen/FlashFixture.h"
#include "emulib/harness/FirstGenWaitTarget.h"
#include "emulib/harness/SfrImage.h"
#include "firstgen/UserClock.h"

// A first-version target whose registers are guarded as the MCU guards
// them, for the flash write and the block erase: what they change in the
// target and what they must put back.
namespace guarded {

using namespace mcu;

inline constexpr uint32_t kDataFlash = 0x00100000, kDataBlock = 0x100, kDataBlocks = 4;
inline constexpr uint32_t kWorkRam = 0x400, kProgramAt = 0x20000110;
inline constexpr uint32_t kPrcr = 0x000803FE;
inline constexpr uint32_t kRamEnable = 0x0008C2A0, kModuleStop = 0x00080014;
inline constexpr uint32_t kFcuRam = 0x007F8000, kFcuRamBytes = 0x100;

inline std::vector<unsigned long> s_notes;
inline void Note(unsigned long code) { s_notes.push_back(code); }

// The key of the P/E mode entry register.
inline constexpr uint8_t kPeEntryKey = 0xAA;

// A flash control register of the target: address, size in bytes and the
// write key its upper byte takes (0 for none).
struct FlashRegister {
    uint32_t address;
    uint32_t bytes;
    uint8_t key = 0;
};
using RegisterMap = std::vector<FlashRegister>;

// An MCU class, the series and feature word that select it, and the flash
// control registers that the flash write program changes on it (empty:
// the set of classes 2 and 5).
struct McuOfClass {
    uint32_t cls;
    uint8_t series;
    uint32_t features32;
    RegisterMap registers;
};
inline const std::vector<McuOfClass>& EveryClass()
{
    static const std::vector<McuOfClass> classes = {
        {0,
         2,
         0,
         {{0x7FC402, 1}, {0x7FC412, 1}, {0x8C289, 1}, {0x80008, 2}, {0x7FC454, 2, 0xC4}, {0x7FFFB2, 2, kPeEntryKey},
          {0x7FFFB4, 2, 0x55}, {0x7FFFCA, 2}, {0x7FFFE8, 2}, {0x7FFFB6, 2, 0xCC}, {0x80018, 4}}},
        {1,
         3,
         0,
         {{0x7FC090, 1}, {0x7FFF80, 1}, {0x7FFF81, 1}, {0x7FFF84, 1}, {0x7FFF85, 1}, {0x7FFF88, 1}, {0x7FC0B6, 1},
          {0x7FC0B7, 1}, {0x7FFF89, 1}, {0x7FFFB2, 2, kPeEntryKey}, {0x7FFF82, 2}, {0x7FFF86, 2}, {0x7FFF8E, 2},
          {0x7FFF8C, 2}}},
        {2, 2, 1u << 21, {}},
        {3,
         4,
         0,
         {{0x8C296, 1}, {0x7FE054, 2, 0xC4}, {0x7FE0E4, 2, 0x1E}, {0x7FE08C, 2, 0x2D}, {0x7FE084, 2, kPeEntryKey},
          {0x7FE020, 2, 0x3B}, {0x7FE088, 2, 0x55}, {0x7FE030, 4}}},
        {5, 3, 3u << 21, {}},
    };
    return classes;
}

// Classes 2 and 5 share one register set; class 5 has its P/E entry
// register elsewhere.
inline RegisterMap SecondGroup(uint32_t entry)
{
    return {{0x7FC090, 1}, {0x7FC100, 1}, {0x7FC104, 1}, {0x7FC114, 1}, {0x7FC1D8, 1}, {0x7FC1DC, 1},
            {0x7FC124, 1}, {entry, 2, kPeEntryKey}, {0x7FC110, 2}, {0x7FC108, 2}, {0x7FC120, 2}, {0x7FC118, 2},
            {0x7FC130, 2}, {0x7FC138, 2}, {0x7FC140, 2}, {0x7FC144, 2}};
}

inline RegisterMap RegistersOf(const McuOfClass& c)
{
    if (!c.registers.empty()) {
        return c.registers;
    }
    return SecondGroup(c.cls == 5 ? 0x7FFFB0 : 0x7FFFB2);
}

inline const McuOfClass& ClassOne() { return EveryClass()[1]; }

// An MCU with register protection, whose data flash is on the download's
// clear list, whose work RAM needs a RAM enable and, where asked, a memory
// wait at its clock, and with an FCU RAM that the flash write saves. Every
// step of the block erase's preparation thus changes the target. The
// target guards its registers as the MCU does: protect bit 0 the flash
// control registers and the memory wait, bit 1 the RAM enable, the module
// stop and the operating power modes; and the emulator's write program
// leaves every flash control register changed.
class GuardedTarget : public FirstGenFlashSession {
protected:
    // Changes of a fixture to the target, before the session starts.
    virtual void Shape(Target&) {}

    void Begin(const McuOfClass& mcu, bool memWait, uint16_t protection = 0)
    {
        notify = Note;
        s_notes.clear();
        registers = RegistersOf(mcu);
        Target t;
        t.mcuClass = mcu.series;
        t.features32 = mcu.features32;
        t.dataMat = {kDataFlash, kDataBlock, kDataBlocks};
        t.records = [memWait](AreaRecord& area, InfoRecord& info) {
            SetLe32(area.data(), area::kFcuRam, kFcuRam);
            SetLe32(area.data(), area::kFcuSize, kFcuRamBytes);
            uint8_t* i = info.data();
            const RamOnlyRecords wait = fgwait::Records(kRam, 3, firstgen::clk::kKind400);
            if (memWait) {
                std::memcpy(i + info::kCaps + 4, wait.info.data() + info::kCaps + 4, 4);
            }
            for (uint32_t g : {5u, 6u, 7u}) {
                for (uint32_t n : {0u, 1u}) {
                    for (uint32_t column : {info::kRegAddr, info::kRegSize, info::kRegClear, info::kRegSet}) {
                        std::memcpy(i + info::RegCell(column, g, n), wait.info.data() + info::RegCell(column, g, n), 4);
                    }
                }
            }
            SetLe32(i, info::kRegGroups, 8);
            // Group 3 enables the work RAM, group 4 takes its module out of stop.
            for (auto [g, address, size, clear, set] : {std::tuple{3u, kRamEnable, 0u, 0x01u, 0x01u},
                                                        std::tuple{4u, kModuleStop, 2u, 0x00010000u, 0u}}) {
                SetLe32(i, info::kRegEntries + 4 * g, 1);
                SetLe32(i, info::RegCell(info::kRegAddr, g, 0), address);
                SetLe32(i, info::RegCell(info::kRegSize, g, 0), size);
                SetLe32(i, info::RegCell(info::kRegClear, g, 0), clear);
                SetLe32(i, info::RegCell(info::kRegSet, g, 0), set);
            }
        };
        Shape(t);
        Start(t);
        // A 54 MHz clock: above the work RAM's limit, so the wait goes in
        // where the MCU asks for memory waits.
        sfr::Put(sim, firstgen::clk::kSckcr3, 2, 0x0100);
        sim.target[firstgen::clk::kHococr2] = 3;
        DbgRecord dbg = DefaultDbgRecord();
        SetLe32(dbg.data(), dbg::kFlashWrite1, 1);
        ASSERT_EQ(host.SetDBG(kDbgSize, dbg.data()), 0u);
        // A write program of 64 bytes and its version record.
        std::vector<uint8_t> program(80, 0x5A);
        std::memcpy(program.data() + 64, "Wtr Ver 01020304", 16);
        ASSERT_EQ(host.WTRLOAD(0, uint32_t(program.size()), program.data()), 0u);
        // The code flash is kept whole: the data flash alone is to clear.
        QMXORV_FOVR_DATA ranges{};
        ranges.count = 1;
        ranges.start[0] = mat.start;
        ranges.end[0] = mat.End();
        ASSERT_EQ(host.SetFOVR(&ranges), 0u);
        // What the user's program left in the target.
        for (uint32_t k = 0; k < kWorkRam; ++k) {
            sim.target[kRam + k] = uint8_t(k * 7 + 1);
        }
        for (uint32_t k = 0; k < kFcuRamBytes; ++k) {
            sim.target[kFcuRam + k] = uint8_t(k ^ 0x3C);
        }
        for (uint32_t k = 0; k < kDataBlock * kDataBlocks; ++k) {
            sim.target[kDataFlash + k] = 0x00;
        }
        sfr::Put(sim, kPrcr, 2, protection);
        sfr::Put(sim, kRamEnable, 1, 0x00);
        sfr::Put(sim, kModuleStop, 4, 0xFFFFFFFF);
        sfr::Put(sim, fgwait::kWait, 2, 0x0000);
        sim.guardedBy.clear();
        sim.writeKeys = {{kPrcr, 0xA5}};
        sim.leftByWriteProgram.clear();
        uint8_t value = 0x11;
        for (const FlashRegister& r : registers) {
            // A keyed register reads 0 in its key byte; the P/E entry
            // register (key 0xAA) is in read mode, 0, until the write
            // program enters P/E mode.
            const uint32_t valueBytes = r.key != 0 ? 1 : r.bytes;
            for (uint32_t k = 0; k < r.bytes; ++k, value += 0x0D) {
                const uint32_t at = r.address + (sim.BigEndianAt(r.address) ? r.bytes - 1 - k : k);
                sim.target[at] = k < valueBytes && r.key != kPeEntryKey ? value : 0;
                sim.guardedBy[at] = 0x0001;
                if (k < valueBytes) {
                    sim.leftByWriteProgram[at] = uint8_t(~value);
                }
            }
            if (r.key != 0) {
                sim.writeKeys[r.address] = r.key;
            }
        }
        for (uint32_t k = 0; k < 2; ++k) {
            sim.guardedBy[fgwait::kWait + k] = 0x0001;
        }
        sim.guardedBy[kRamEnable] = 0x0002;
        for (uint32_t at : {firstgen::clk::kOpccr, firstgen::clk::kSopccr}) {
            sim.guardedBy[at] = 0x0002;
        }
        for (uint32_t k = 0; k < 4; ++k) {
            sim.guardedBy[kModuleStop + k] = 0x0002;
        }
        sim.log.clear();
    }

    // What a flash write or a block erase may change only for the time it runs.
    struct State {
        std::vector<uint8_t> workRam;
        uint32_t protection, ramEnable, moduleStop, wait;
        std::vector<uint32_t> flashRegisters;
    };
    State Now() const
    {
        std::vector<uint8_t> ram;
        for (uint32_t k = 0; k < kWorkRam; ++k) {
            const auto it = sim.target.find(kRam + k);
            ram.push_back(it == sim.target.end() ? 0 : it->second);
        }
        std::vector<uint32_t> flash;
        for (const FlashRegister& r : registers) {
            flash.push_back(sfr::Get(sim, r.address, r.bytes));
        }
        // The protection register's bits; its upper byte is the write key.
        return {ram,
                sfr::Get(sim, kPrcr, 2) & 0xFF,
                sfr::Get(sim, kRamEnable, 1),
                sfr::Get(sim, kModuleStop, 4),
                sfr::Get(sim, fgwait::kWait, 2),
                flash};
    }
    void ExpectAsBefore(const State& before) const
    {
        const State now = Now();
        EXPECT_EQ(now.workRam, before.workRam);
        EXPECT_EQ(now.protection, before.protection);
        EXPECT_EQ(now.ramEnable, before.ramEnable);
        EXPECT_EQ(now.moduleStop, before.moduleStop);
        EXPECT_EQ(now.wait, before.wait);
        EXPECT_EQ(now.flashRegisters, before.flashRegisters);
    }
    RegisterMap registers;
};

}  // namespace guarded
