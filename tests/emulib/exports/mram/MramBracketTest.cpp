/*
 * Runs an MRAM write and a program start against a simulated emulator, then proves from the
 * command log which register writes came before and after the main command. Each test seeds
 * registers with known values, makes the host call, finds the main command with Position and
 * compares its index with those from RegWrites. The final register contents are read back as well.
 * Set-up has to obtain access level 2 first, since the register addresses used depend on it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "emulib/harness/MramTarget.h"
#include "emulib/harness/QmxHost.h"
#include "emulib/harness/SfrImage.h"
#include "sim/emu/EmuRunSim.h"

// What MRAM access needs of the target and hands back afterwards: at access
// level 2 the security attribution registers are cleared around the write
// and restored after it; before a run the caches are switched off and on.
namespace {

using Bytes = std::vector<uint8_t>;

// Reads four bytes, high byte first, starting at the given offset; the caller makes sure that they
// exist.
uint32_t Be32(const Bytes& p, size_t at) { return uint32_t(p[at]) << 24 | p[at + 1] << 16 | p[at + 2] << 8 | p[at + 3]; }

// A register write goes out as a one-unit fill: its address and value.
struct RegWrite {
    uint32_t address;
    uint32_t value;
    size_t at;  // position in the log
};

// Collects the register writes in log order. The address is taken from parameters 7 to 10 and the
// value from everything after the first 13, so its width follows from the parameter count.
std::vector<RegWrite> RegWrites(const emusim::EmuSim& sim)
{
    std::vector<RegWrite> writes;
    for (size_t i = 0; i < sim.log.size(); ++i) {
        const emusim::Logged& l = sim.log[i];
        // The size check keeps the address read in bounds and stops size() - 13 from wrapping
        // round.
        if (l.word != 0x2851 || l.params.size() < 13) continue;
        writes.push_back({Be32(l.params, 7), sfr::Pattern(l.params, 13, uint32_t(l.params.size() - 13)), i});
    }
    return writes;
}

// Returns the index of the first command with this word, or the log's size if there is none.
// Callers must rule out that size first, or every write would count as coming before the command.
size_t Position(const emusim::EmuSim& sim, uint16_t word)
{
    for (size_t i = 0; i < sim.log.size(); ++i) {
        if (sim.log[i].word == word) return i;
    }
    return sim.log.size();
}

class MramBracketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        core.Install(sim);
        ASSERT_EQ(host.Init(sim), 0u);
        ASSERT_EQ(host.SetMCU(mcu::kAreaSize, t.area.data(), mcu::kInfoSize, t.info.data()), 0u);
        // Level 0 involves no challenge, and the level granted is whatever the simulator is told
        // here.
        sim.authGranted = 2;
        uint8_t granted = 0;
        const uint8_t key[16] = {};
        ASSERT_EQ(host.AuthKey(0, key, &granted), 0u);
        ASSERT_EQ(granted, 2);
        sim.log.clear();
    }

    QmxHost host{QMX_LIBRARY};
    emusim::EmuSim sim;
    emusim::RunTarget core;
    MramTarget t;
};

TEST_F(MramBracketTest, AttributionRegistersAreClearedForTheMramWriteAndRestoredAfterIt)
{
    // At access level 2 the registers answer at their addresses with bit 31 set.
    struct Reg {
        uint32_t address, bytes, value;
    };
    // None of the seeded values is zero, so a cleared register can be told from an untouched one.
    const Reg regs[] = {{0x8709C100, 2, 0x00F3}, {0x870193C0, 4, 0x00000C05}, {0x870193C8, 4, 0x00000101},
                        {0x87018500, 4, 0x00000001}, {0x87018144, 4, 0x0000FF00}};
    for (const Reg& r : regs) sfr::Put(sim, r.address, r.bytes, r.value);

    const Bytes data(16, 0x33);
    QMX_VERIFYERR_DATA verify{};
    ASSERT_EQ(host.WRITE(MramTarget::kData, MramTarget::kData + 15, 0, 0, data.data(), &verify), 0u);
    const size_t mramWrite = Position(sim, 0x285E);
    ASSERT_LT(mramWrite, sim.log.size());
    const std::vector<RegWrite> writes = RegWrites(sim);
    for (const Reg& r : regs) {
        SCOPED_TRACE(testing::Message() << std::hex << r.address);
        bool clearedBefore = false, restoredAfter = false;
        for (const RegWrite& w : writes) {
            if (w.address != r.address) continue;
            // A register may be written more than once, so the flags accumulate: one zero before
            // the MRAM write and one original value after it are enough.
            clearedBefore |= w.at < mramWrite && w.value == 0;
            restoredAfter |= w.at > mramWrite && w.value == r.value;
        }
        EXPECT_TRUE(clearedBefore) << "cleared before the MRAM write";
        EXPECT_TRUE(restoredAfter) << "written back after it";
        // Checks the end state too, since a further write after the restore would not reset the
        // flags.
        EXPECT_EQ(sfr::Get(sim, r.address, r.bytes), r.value);
    }
}

TEST_F(MramBracketTest, CachesAreSwitchedOffAndBackOnRightBeforeARun)
{
    // Enabled caches (mapped at access level 2), as the program left them.
    struct Reg {
        uint32_t address, bytes, value, off;
    };
    // Switching off does not always mean writing zero: the register at 0x81010040 goes from 0x21
    // to 0x30, the others to 0.
    const Reg regs[] = {{0x8709C000, 1, 0x01, 0x00}, {0x81010000, 4, 0x11, 0x00}, {0x81010040, 4, 0x21, 0x30},
                        {0x81000100, 4, 0x02, 0x00}};
    for (const Reg& r : regs) sfr::Put(sim, r.address, r.bytes, r.value);

    ASSERT_EQ(host.GO(0, 0x20000000), 0u);
    const size_t run = Position(sim, 0x2830);
    ASSERT_LT(run, sim.log.size());
    const std::vector<RegWrite> writes = RegWrites(sim);
    for (const Reg& r : regs) {
        SCOPED_TRACE(testing::Message() << std::hex << r.address);
        std::vector<uint32_t> values;
        for (const RegWrite& w : writes) {
            if (w.address == r.address) {
                EXPECT_LT(w.at, run) << "before the run command";
                values.push_back(w.value);
            }
        }
        // Comparing the whole list demands exactly two writes per register in this order, so an
        // extra write to one of them fails the test.
        EXPECT_EQ(values, (std::vector<uint32_t>{r.off, r.value})) << "off, then as it was";
        EXPECT_EQ(sfr::Get(sim, r.address, r.bytes), r.value);
    }
    bool flushed = false;
    // The flush goes to 0x81000104, which is not in the table, so it is looked up separately and
    // has to precede the run as well.
    for (const RegWrite& w : writes) flushed |= w.address == 0x81000104 && w.value == 2 && w.at < run;
    EXPECT_TRUE(flushed) << "the cache with its flush bit is flushed";
    ASSERT_EQ(host.STOP(), 0u);
}

}  // namespace
