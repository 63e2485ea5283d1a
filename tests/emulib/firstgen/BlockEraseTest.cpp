#include <cstring>
#include <optional>
#include <tuple>
#include <vector>

#include "emulib/firstgen/FlashFixture.h"
#include "emulib/harness/FirstGenWaitTarget.h"
#include "emulib/harness/SfrImage.h"
#include "firstgen/UserClock.h"

namespace {

using namespace mcu;

constexpr uint16_t kStatusRead = 0x2814, kMemRead = 0x2850, kMemFill = 0x2851, kMemWrite = 0x2852;
constexpr uint16_t kUnknownStatus = 0x0101;
constexpr uint32_t kUnknownStatusResult = 0x7F000003;
constexpr uint32_t kDataFlash = 0x00100000, kDataBlock = 0x100, kDataBlocks = 4;
constexpr uint32_t kWorkRam = 0x400, kProgramAt = 0x20000110;
constexpr uint32_t kPrcr = 0x000803FE;
constexpr uint32_t kRamEnable = 0x0008C2A0, kModuleStop = 0x00080014;
constexpr uint32_t kFcuRam = 0x007F8000, kFcuRamBytes = 0x100;
// The first register of the class-1 flash control register set.
constexpr uint32_t kFirstFlashRegister = 0x007FC090;

std::vector<unsigned long> s_notes;
void Note(unsigned long code) { s_notes.push_back(code); }

// A class-1 MCU with register protection, whose data flash is on the
// download's clear list, whose work RAM needs a memory wait at its clock
// and a RAM enable, and with an FCU RAM that the flash write saves. Every
// step of the block erase's preparation thus changes the target.
class BlockErase : public FirstGenFlashSession {
protected:
    void SetUp() override { Begin(); }
    void Begin()
    {
        notify = Note;
        s_notes.clear();
        Target t;
        t.mcuClass = 3;
        t.dataMat = {kDataFlash, kDataBlock, kDataBlocks};
        t.records = [](AreaRecord& area, InfoRecord& info) {
            SetLe32(area.data(), area::kFcuRam, kFcuRam);
            SetLe32(area.data(), area::kFcuSize, kFcuRamBytes);
            uint8_t* i = info.data();
            const RamOnlyRecords wait = fgwait::Records(kRam, 3, firstgen::clk::kKind400);
            std::memcpy(i + info::kCaps + 4, wait.info.data() + info::kCaps + 4, 4);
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
        Start(t);
        // A 54 MHz clock: above the work RAM's limit, so the wait goes in.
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
        sfr::Put(sim, kPrcr, 2, 0x0000);
        sfr::Put(sim, kRamEnable, 1, 0x00);
        sfr::Put(sim, kModuleStop, 4, 0xFFFFFFFF);
        sfr::Put(sim, fgwait::kWait, 2, 0x0000);
        sim.log.clear();
    }

    // What the block erase may change only for the time it runs.
    struct State {
        std::vector<uint8_t> workRam;
        uint32_t protection, ramEnable, moduleStop, wait;
    };
    State Now() const
    {
        std::vector<uint8_t> ram;
        for (uint32_t k = 0; k < kWorkRam; ++k) {
            const auto it = sim.target.find(kRam + k);
            ram.push_back(it == sim.target.end() ? 0 : it->second);
        }
        // The protection register's bits; its upper byte is the write key.
        return {ram, sfr::Get(sim, kPrcr, 2) & 0xFF, sfr::Get(sim, kRamEnable, 1), sfr::Get(sim, kModuleStop, 4),
                sfr::Get(sim, fgwait::kWait, 2)};
    }
    void ExpectAsBefore(const State& before) const
    {
        const State now = Now();
        EXPECT_EQ(now.workRam, before.workRam);
        EXPECT_EQ(now.protection, before.protection);
        EXPECT_EQ(now.ramEnable, before.ramEnable);
        EXPECT_EQ(now.moduleStop, before.moduleStop);
        EXPECT_EQ(now.wait, before.wait);
    }
    bool DataFlashErased() const
    {
        for (uint32_t k = 0; k < kDataBlock * kDataBlocks; ++k) {
            if (sim.target.at(kDataFlash + k) != 0xFF) {
                return false;
            }
        }
        return true;
    }
};

// Without a fault the erase runs through: the data flash is erased and
// everything the write program needed is put back.
TEST_F(BlockErase, ErasesTheClearListAndPutsTheTargetBack)
{
    const State before = Now();
    ASSERT_EQ(host.FBER(), 0u);
    EXPECT_TRUE(DataFlashErased());
    EXPECT_EQ(s_notes, (std::vector<unsigned long>{256, 257}));
    ExpectAsBefore(before);
    // Every step of the preparation changed the target on the way.
    const auto wrote = [this](uint16_t word, uint32_t address) {
        for (const emusim::Logged* l : sim.Sent(word)) {
            if (emusim::EmuSim::FirstAreaStart(word, l->params) == address) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(wrote(kMemFill, kRamEnable));
    EXPECT_TRUE(wrote(kMemFill, kPrcr));
    EXPECT_TRUE(wrote(kMemFill, fgwait::kWait));
    EXPECT_TRUE(wrote(kMemWrite, kProgramAt));
    EXPECT_TRUE(wrote(kMemRead, kFcuRam));
}

// A failure at any step of the preparation ends the erase before its
// write start: the call returns that failure, nothing is erased, no
// notification goes out, and whatever the steps before had changed is put
// back, the user's work RAM in place of the write program included.
TEST_F(BlockErase, AFailedPreparationPutsBackWhatItChanged)
{
    struct Case {
        const char* name;
        uint16_t word;
        std::optional<uint32_t> address;
        uint16_t status;
        uint32_t result;
        bool carriedOut;  // the emulator did the command, then reported the error
        int nth = 1;      // of the commands with that word and address
    };
    const Case cases[] = {
        {"the MCU status read", kStatusRead, std::nullopt, 0x0102, 0x01010100, false},
        {"the RAM enable register's read", kMemRead, kRamEnable, 0x0107, 0x01010105, false},
        {"the opening of the protection for the RAM enable", kMemFill, kPrcr, 0x0108, 0x01010200, true},
        {"the RAM enable register's write", kMemFill, kRamEnable, 0x010B, 0x01010201, false},
        {"the protection register's read for the flash registers", kMemRead, kPrcr, 0x010F, 0x01010206, false, 2},
        {"the opening of the protection for the flash registers", kMemFill, kPrcr, 0x0125, 0x01010210, true, 3},
        {"the flash control registers' save", kMemRead, kFirstFlashRegister, 0x0130, 0x01010A00, false},
        {"the memory wait's insertion", kMemFill, fgwait::kWait, 0x0141, 0x01010B01, false},
        {"the work RAM's save", kMemRead, kRam, 0x0150, 0x01010C00, false},
        {"the write program's write", kMemWrite, kProgramAt, 0x0207, 0x01030107, true},
        {"the FCU RAM's save", kMemRead, kFcuRam, kUnknownStatus, kUnknownStatusResult, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Begin();
        const State before = Now();
        sim.faultsOnce = {{c.word, c.address, {.status = c.status, .refused = !c.carriedOut}, c.nth}};
        EXPECT_EQ(host.FBER(), c.result);
        EXPECT_TRUE(sim.faultsOnce.empty()) << "the erase reached the step";
        EXPECT_TRUE(sim.Sent(0x2859).empty());
        EXPECT_FALSE(DataFlashErased());
        EXPECT_TRUE(s_notes.empty());
        ExpectAsBefore(before);
    }
}

// When a restore after a failed preparation fails too, the first failure
// is still the result.
TEST_F(BlockErase, AFailedRestoreDoesNotHideTheFirstFailure)
{
    sim.faultsOnce = {{kMemWrite, kProgramAt, {.status = kUnknownStatus}},
                      {kMemWrite, kRam, {.status = 0x0001}}};
    EXPECT_EQ(host.FBER(), kUnknownStatusResult);
    EXPECT_TRUE(sim.faultsOnce.empty()) << "the work RAM's restore was tried";
}

}  // namespace
