#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "emulib/exports/e2e/RunFixture.h"
#include "emulib/harness/FirstGenWaitTarget.h"
#include "emulib/harness/SfrImage.h"
#include "firstgen/UserClock.h"

namespace {

using namespace mcu;
using firstgen::clk::kHococr2;
using firstgen::clk::kOpccr;
using firstgen::clk::kPllcr;
using firstgen::clk::kSckcr;
using firstgen::clk::kSckcr3;
using firstgen::clk::kSopccr;

using fgwait::kWait;
constexpr uint32_t kPrcr = 0x000803FE;
// The warning a read reports once a wait was inserted for a listed range.
constexpr uint32_t kInsertedInListedRange = 0x01030127;

using Write = std::pair<uint32_t, uint32_t>;  // address, value

class MemWaitInsertTest : public RunSession {
protected:
    void Describe(uint8_t mcuClass, uint32_t clockKind)
    {
        RamOnlyRecords r = fgwait::Records(kRam, mcuClass, clockKind);
        ASSERT_EQ(host.SetMCU(kAreaSize, r.area.data(), kHostInfoSize, r.info.data()), 0u);
        // The registers' values the register helpers write.
        sim.busWrite = [this](uint32_t address, uint32_t, uint32_t value) {
            writes.emplace_back(address, value);
            return false;
        };
        sim.busRead = [this](uint32_t address, uint32_t) -> std::optional<uint32_t> {
            reads.push_back(address);
            return std::nullopt;
        };
    }
    void Pll(uint32_t dividerField, uint32_t multiplierField, uint8_t low = 0)
    {
        sfr::Put(sim, kSckcr, 4, dividerField << 24);
        sfr::Put(sim, kSckcr3, 2, 0x0400);
        sfr::Put(sim, kPllcr, 2, multiplierField << 8 | low);
    }
    uint32_t Dump()
    {
        writes.clear();
        reads.clear();
        std::vector<uint8_t> b(16);
        return host.DUMP(kRam, kRam + 0xF, 0, b.data());
    }
    bool Read(uint32_t address) const { return std::find(reads.begin(), reads.end(), address) != reads.end(); }

    std::vector<Write> writes;
    std::vector<uint32_t> reads;
};

// Through one read of the RAM: the register writes that insert the wait,
// and those that remove it after the read.
TEST_F(MemWaitInsertTest, InsertionAndRemovalPerClockKind)
{
    struct Case {
        const char* name;
        uint8_t mcuClass;
        uint32_t kind;
        std::function<void(emusim::EmuSim&)> target;
        std::vector<Write> writes;
    };
    const std::vector<Case> cases = {
        {"kind 0x1400 from OFS1's 48 MHz: keyed value, no protection",
         3, 0x1400,
         [](emusim::EmuSim& s) {
             sfr::Put(s, kSckcr3, 2, 0x0100);
             s.target[0xFFFFFF89] = 0x10;
             s.target[kOpccr] = 2;
         },
         {{kOpccr, 0}, {kWait, 0xAA01}, {kWait, 0xAA00}, {kOpccr, 2}, {kSopccr, 0}}},
        {"kind 0x800 at 160 MHz in sub-operating power mode: the high-clock wait",
         3, 0x800,
         [](emusim::EmuSim& s) {
             sfr::Put(s, kSckcr3, 2, 0x0400);
             sfr::Put(s, kPllcr, 2, 19 << 8);
             s.target[kSopccr] = 1;
         },
         {{kPrcr, 0xA503}, {kSopccr, 0}, {kOpccr, 0}, {kWait, 0x0003}, {kPrcr, 0xA500},
          {kPrcr, 0xA503}, {kWait, 0x0000}, {kOpccr, 0}, {kSopccr, 1}, {kPrcr, 0xA500}}},
        {"kind 0x400 from HOCO 54 MHz, class without protection",
         0, 0x400,
         [](emusim::EmuSim& s) {
             sfr::Put(s, kSckcr3, 2, 0x0100);
             s.target[kHococr2] = 3;
         },
         {{kWait, 0x0001}, {kWait, 0x0000}}},
        {"kind 0x1000 at 16 MHz needs no wait",
         0, 0x1000,
         [](emusim::EmuSim& s) {
             sfr::Put(s, kSckcr, 4, 3u << 24);
             sfr::Put(s, kSckcr3, 2, 0x0400);
             sfr::Put(s, kPllcr, 2, 15 << 8);
         },
         {}},
        // A clock without a rule is 0, at or below every limit.
        {"kind 0xC00 with an unknown clock source needs no wait",
         0, 0xC00, [](emusim::EmuSim& s) { sfr::Put(s, kSckcr3, 2, 0x0200); }, {}},
        {"unknown clock kind needs no wait", 0, 0x1C00, [](emusim::EmuSim&) {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.target.clear();
        Describe(c.mcuClass, c.kind);
        c.target(sim);
        ASSERT_EQ(Dump(), c.writes.empty() ? 0u : kInsertedInListedRange);
        EXPECT_EQ(writes, c.writes);
        EXPECT_TRUE(Read(kSckcr)) << "the clock decides";
    }
}

// OFS1 is read as a 32-bit word; its bits 8-15 are its second byte on a
// little-endian target and its third on a big-endian one, whatever area
// holds the word. Bits 12-13 = 10 there give 24 MHz, below the 32 MHz
// limit; the byte beside it, whose 01 would give 48 MHz and a wait, must
// not be taken.
TEST_F(MemWaitInsertTest, OfsOnesClockByteIsPickedByTheTargetsByteOrder)
{
    for (const uint32_t order : {0u, 1u}) {
        for (const bool inArea : {false, true}) {
            SCOPED_TRACE(std::string(order == 1 ? "big" : "little") + "-endian target, OFS1 " +
                         (inArea ? "in an external area of the other order" : "in no listed area"));
            sim.target.clear();
            RamOnlyRecords r = fgwait::Records(kRam, 3, 0x1400);
            uint8_t* a = r.area.data();
            // The clock registers in a little-endian I/O area on either target.
            SetLe32(a, area::kIoCount, 1);
            SetLe32(a, area::kIoStart, 0x00080000);
            SetLe32(a, area::kIoEnd, 0x000800FF);
            a[area::kIoEndian] = 0;
            // No external area but the one named (the record's default has
            // one over the top 16 MiB).
            SetLe32(a, area::kExCount, inArea ? 1 : 0);
            if (inArea) {
                SetLe32(a, area::kExStart, 0xFFFFFF00);
                SetLe32(a, area::kExEnd, 0xFFFFFFFF);
                a[area::kExEndian] = uint8_t(1 - order);
            }
            ASSERT_EQ(host.SetMCU(kAreaSize, a, kHostInfoSize, r.info.data()), 0u);
            ASSERT_EQ(host.SetPMOD(0, 0, order, nullptr, nullptr), 0u);
            // The word lies in its area's order.
            const uint8_t areaOrder = uint8_t(inArea ? 1 - order : order);
            sim.bigEndian.clear();
            if (areaOrder == 1) {
                sim.bigEndian.emplace_back(0xFFFFFF88, 0xFFFFFF8B);
            }
            sfr::Put(sim, kSckcr3, 2, 0x0100);
            sim.target[0xFFFFFF89] = order == 1 ? 0x10 : 0x20;
            sim.target[0xFFFFFF8A] = order == 1 ? 0x20 : 0x10;
            sim.log.clear();
            EXPECT_EQ(Dump(), 0u) << "24 MHz needs no wait";
            // OFS1 is read as one 32-bit word at its start, naming its
            // area's order, and no part of it alone.
            std::vector<std::vector<uint8_t>> ofs1Reads;
            for (const emusim::Logged* l : sim.Sent(0x2850)) {
                const std::vector<uint8_t>& p = l->params;
                const uint32_t address = uint32_t(p[8]) << 24 | p[9] << 16 | p[10] << 8 | p[11];
                if (address >= 0xFFFFFF88 && address <= 0xFFFFFF8B) {
                    ofs1Reads.push_back(p);
                }
            }
            ASSERT_EQ(ofs1Reads.size(), 1u);
            const std::vector<uint8_t>& p = ofs1Reads[0];
            EXPECT_EQ(p[11], 0x88) << "at OFS1's first byte";
            EXPECT_EQ(p[4], 2) << "a long word";
            EXPECT_EQ(uint32_t(p[5]) << 16 | p[6] << 8 | p[7], 1u) << "one unit";
            EXPECT_EQ(p[1], areaOrder);
        }
    }
}

TEST_F(MemWaitInsertTest, AWaitAlreadySetNeedsNoClock)
{
    Describe(0, 0x1000);
    Pll(0, 39);
    sfr::Put(sim, kWait, 2, 0x0001);
    ASSERT_EQ(Dump(), 0u);
    EXPECT_TRUE(writes.empty());
    EXPECT_TRUE(Read(kWait));
    EXPECT_FALSE(Read(kSckcr)) << "no clock computed";
    sfr::Put(sim, kWait, 2, 0x0000);
    ASSERT_EQ(Dump(), kInsertedInListedRange);
    EXPECT_TRUE(Read(kSckcr));
    EXPECT_EQ(writes, (std::vector<Write>{{kWait, 0x0001}, {kWait, 0x0000}}));
}

TEST_F(MemWaitInsertTest, FailedInsertionPutsPowerModeAndProtectionBack)
{
    Describe(3, 0x800);
    Pll(0, 19);
    sim.target[kSopccr] = 1;
    emusim::EmuSim::Command& fill = sim.commands.at(0x2851);
    const auto plain = fill.handle;
    fill.handle = [plain](const std::vector<uint8_t>& p) {
        const uint32_t address = uint32_t(p[7]) << 24 | p[8] << 16 | p[9] << 8 | p[10];
        if (address == kWait) {
            emusim::Reply refused;
            refused.status = 0x8001;
            return refused;
        }
        return plain(p);
    };
    EXPECT_NE(Dump(), 0u);
    EXPECT_EQ(writes, (std::vector<Write>{{kPrcr, 0xA503}, {kSopccr, 0}, {kOpccr, 0}, {kOpccr, 0}, {kSopccr, 1},
                                          {kPrcr, 0xA500}}));
}

}  // namespace
