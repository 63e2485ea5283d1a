#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "emulib/harness/MramTarget.h"
#include "emulib/harness/QmxHost.h"
#include "emulib/harness/SfrImage.h"

namespace {

using Bytes = std::vector<uint8_t>;

class MramWriteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(host.Init(sim), 0u);
        ASSERT_EQ(host.SetMCU(mcu::kAreaSize, t.area.data(), mcu::kInfoSize, t.info.data()), 0u);
        ASSERT_EQ(host.Connect(), 0u);
        // What the data MRAM holds before the write.
        for (uint32_t k = 0; k < 64; ++k) {
            sim.target[MramTarget::kData + k] = uint8_t(0xA0 + k);
        }
        sim.log.clear();
    }
    static uint32_t Be32(const Bytes& p, size_t at)
    {
        return uint32_t(p[at]) << 24 | p[at + 1] << 16 | p[at + 2] << 8 | p[at + 3];
    }
    // MRAM reads of the target's memory (not of its clock registers).
    size_t MramReads() const
    {
        size_t n = 0;
        for (const emusim::Logged* l : sim.Sent(0x2850)) {
            const uint32_t at = Be32(l->params, 8);
            n += at >= MramTarget::kData && at < MramTarget::kData + MramTarget::kDataSize ? 1 : 0;
        }
        return n;
    }

    QmxHost host{QMX_LIBRARY};
    emusim::EmuSim sim;
    MramTarget t;
};

TEST_F(MramWriteTest, WritesWidenToWholeUnitsKeepingTheTargetsBytes)
{
    struct Case {
        uint32_t offset;
        uint32_t bytes;
        uint32_t start;   // of the widened write
        uint32_t length;  // of the widened write
        size_t reads;
    };
    const Case cases[] = {
        {8, 4, 0, 16, 1},     // inside one unit: the whole unit is read
        {0, 16, 0, 16, 0},    // one aligned unit reads nothing
        {4, 20, 0, 32, 2},    // head of the first unit, tail of the second
        {16, 20, 16, 32, 1},  // aligned start, tail read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        sim.log.clear();
        Bytes data(c.bytes);
        std::iota(data.begin(), data.end(), uint8_t(1));
        QMX_VERIFYERR_DATA verify{};
        const uint32_t s = MramTarget::kData + c.offset;
        Bytes before(c.length);
        for (uint32_t k = 0; k < c.length; ++k) {
            before[k] = sim.target[MramTarget::kData + c.start + k];
        }
        ASSERT_EQ(host.WRITE(s, s + c.bytes - 1, 0, 0, data.data(), &verify), 0u);
        const auto writes = sim.Sent(0x285E);
        ASSERT_EQ(writes.size(), 1u);
        const Bytes& p = writes[0]->params;
        EXPECT_EQ(p[0], 4) << "data MRAM mode";
        EXPECT_EQ(p[1], 0) << "byte access";
        EXPECT_EQ(Be32(p, 1) & 0xFFFFFF, c.length);
        EXPECT_EQ(Be32(p, 5), MramTarget::kData + c.start);
        Bytes expected = before;
        std::copy(data.begin(), data.end(), expected.begin() + (c.offset - c.start));
        EXPECT_EQ(Bytes(p.begin() + 9, p.end()), expected);
        EXPECT_EQ(MramReads(), c.reads);
    }
}

TEST_F(MramWriteTest, UnalignedBytesLandInWholeUnits)
{
    // 5 bytes 3 bytes into a unit: every command programs whole units and
    // the unit ends up with the target's bytes around the data.
    const Bytes data = {1, 2, 3, 4, 5};
    QMX_VERIFYERR_DATA verify{};
    ASSERT_EQ(host.WRITE(MramTarget::kData + 3, MramTarget::kData + 7, 0, 0, data.data(), &verify), 0u);
    ASSERT_FALSE(sim.Sent(0x285E).empty());
    for (const emusim::Logged* w : sim.Sent(0x285E)) {
        EXPECT_EQ(Be32(w->params, 5), MramTarget::kData);
        EXPECT_EQ(Be32(w->params, 1) & 0xFFFFFF, 16u);
    }
    Bytes unit;
    for (uint32_t k = 0; k < 16; ++k) {
        unit.push_back(sim.target[MramTarget::kData + k]);
    }
    Bytes expected = {0xA0, 0xA1, 0xA2, 1, 2, 3, 4, 5};
    for (uint32_t k = 8; k < 16; ++k) {
        expected.push_back(uint8_t(0xA0 + k));
    }
    EXPECT_EQ(unit, expected);
}

// The write enable opened for an MRAM write is closed again after a write
// that succeeded; a failed write, or a failed register write of the
// preparation, leaves the registers written before as they are.
TEST_F(MramWriteTest, ClockAndWriteEnableAreRestoredAfterASuccessfulWriteOnly)
{
    struct Case {
        const char* name;
        uint16_t failing;  // the command word that fails, 0 for none
        std::vector<uint16_t> enables;
        uint16_t left;  // the enable word afterwards
    };
    const Case cases[] = {{"success", 0, {0x8601, 0x8600}, 0x8600},
                          {"the write fails", 0x285E, {0x8601}, 0x8601},
                          {"a register write fails", 0x2851, {}, 0x0000}};
    // The sequencers' clocks are the debugger's to set, so the preparation
    // writes a clock register before the write enable.
    sfr::Put(sim, 0x0709C100, 2, 0x0006);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.log.clear();
        sim.faults.clear();
        if (c.failing != 0) {
            sim.faults[c.failing].status = 0x0101;
        }
        const Bytes data(16, 0x33);
        QMX_VERIFYERR_DATA verify{};
        sfr::Put(sim, 0x8709F000, 2, 0x0000);  // write enable 1 as found
        const uint32_t r = host.WRITE(MramTarget::kData, MramTarget::kData + 15, 0, 0, data.data(), &verify);
        EXPECT_EQ(r != 0, c.failing != 0);
        std::vector<uint16_t> enables;
        for (const emusim::Logged* l : sim.Sent(0x2851)) {
            if (Be32(l->params, 7) == 0x8709F000) {
                enables.push_back(uint16_t(sfr::Pattern(l->params, 13, 2)));
            }
        }
        EXPECT_EQ(enables, c.enables);
        EXPECT_EQ(sfr::Get(sim, 0x8709F000, 2), c.left);
        if (c.failing == 0x2851) {
            EXPECT_EQ(sim.Sent(0x2851).size(), 1u) << "nothing is put back after the failed register write";
        }
    }
}

TEST_F(MramWriteTest, RefusedClockSettingWritesNothing)
{
    // Clock source 2 cannot drive the MRAM sequencer.
    sim.target[0x07019026] = 2;
    const Bytes data(16, 0x33);
    QMX_VERIFYERR_DATA verify{};
    EXPECT_EQ(host.WRITE(MramTarget::kData, MramTarget::kData + 15, 0, 0, data.data(), &verify), 0x01030140u);
    EXPECT_TRUE(sim.Sent(0x285E).empty());
}

// A read of MRAM programs the sequencer clocks around it and puts them back;
// a clock setting that cannot drive the sequencer refuses the read.
TEST_F(MramWriteTest, ReadsAreBracketedByTheSequencerClocks)
{
    struct Case {
        uint8_t source;
        uint32_t result;
        size_t mramReads;
        std::vector<uint32_t> mriWrites;
    };
    // Oscillator at 16 MHz (select 0), all dividers 1; the clock found was 0.
    const Case cases[] = {{0, 0, 1, {0x1E000010, 0x1E000000}}, {2, 0x01030140, 0, {0x1E000000}}};
    // At access level 1 the security attribution says the sequencers' clocks
    // are the debugger's to set.
    sfr::Put(sim, 0x0709C100, 2, 0x0006);
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.source));
        sim.log.clear();
        sim.target[0x07019026] = c.source;
        Bytes out(16, 0);
        EXPECT_EQ(host.DUMP(MramTarget::kData, MramTarget::kData + 15, 0, out.data()), c.result);
        EXPECT_EQ(MramReads(), c.mramReads);
        std::vector<uint32_t> mri;
        for (const emusim::Logged* l : sim.Sent(0x2851)) {
            if (Be32(l->params, 7) == 0x0709C004) {
                mri.push_back(sfr::Pattern(l->params, 13, 4));
            }
        }
        EXPECT_EQ(mri, c.mriWrites) << "programmed for the read, then put back";
        if (c.result == 0) {
            EXPECT_EQ(out[0], 0xA0);
        }
    }
}

TEST_F(MramWriteTest, DownloadGoesThroughTheBootConnectionAndDisconnectsAfterAFailure)
{
    QMX_VERIFYERR_DATA verify{};
    const Bytes data(64, 0x77);
    ASSERT_EQ(host.DWNP_OPEN(), 0u);
    ASSERT_EQ(host.WRITE(MramTarget::kCode, MramTarget::kCode + 63, 0, 0, data.data(), &verify), 0u);
    EXPECT_TRUE(sim.Sent(0x285E).empty()) << "nothing is programmed while the download is open";
    sim.faults[0x285F].status = 0x0101;
    QMX_DWNP_CHKSUM_DATA record{};
    EXPECT_NE(host.DWNP_CLOSE(&record), 0u);
    const std::vector<uint16_t> words = sim.Words();
    EXPECT_EQ(words.back(), 0x285D);
    EXPECT_EQ(sim.log.back().params, (Bytes{0, 0}));
    EXPECT_FALSE(sim.bootConnected);

    // The close emptied the list: the next download has nothing to program.
    sim.faults.clear();
    sim.log.clear();
    ASSERT_EQ(host.DWNP_OPEN(), 0u);
    EXPECT_EQ(host.DWNP_CLOSE(&record), 0u);
    EXPECT_TRUE(sim.Sent(0x285D).empty());
}

// A target whose status says it cannot take a write refuses the MRAM write
// start before the boot connection is made.
TEST_F(MramWriteTest, TargetStatesThatBlockWritingRefuseTheMramDownload)
{
    const struct {
        uint8_t state;
        uint32_t result;
    } cases[] = {{1, 0x02000201}, {2, 0x02000204}, {3, 0x02000203}, {4, 0x02000207}};
    for (const auto& c : cases) {
        QMX_VERIFYERR_DATA verify{};
        const Bytes data(4, 0x33);
        ASSERT_EQ(host.DWNP_OPEN(), 0u);
        ASSERT_EQ(host.WRITE(MramTarget::kData, MramTarget::kData + 3, 0, 0, data.data(), &verify), 0u);
        sim.mcuState = c.state;
        sim.log.clear();
        QMX_DWNP_CHKSUM_DATA record{};
        EXPECT_EQ(host.DWNP_CLOSE(&record), c.result) << int(c.state);
        EXPECT_TRUE(sim.Sent(0x285D).empty()) << int(c.state);
        EXPECT_NE(sim.target[MramTarget::kData], 0x33) << int(c.state);
        sim.mcuState = 0;
    }
}

TEST_F(MramWriteTest, DownloadedWritesInsideOneUnitTakeTheEarlierBytes)
{
    QMX_VERIFYERR_DATA verify{};
    const Bytes first(5, 0x11), second(4, 0x22);
    ASSERT_EQ(host.DWNP_OPEN(), 0u);
    ASSERT_EQ(host.WRITE(MramTarget::kData, MramTarget::kData + 4, 0, 0, first.data(), &verify), 0u);
    ASSERT_EQ(host.WRITE(MramTarget::kData + 5, MramTarget::kData + 8, 0, 0, second.data(), &verify), 0u);
    QMX_DWNP_CHKSUM_DATA record{};
    ASSERT_EQ(host.DWNP_CLOSE(&record), 0u);
    Bytes programmed;
    for (uint32_t k = 0; k < 16; ++k) {
        programmed.push_back(sim.target[MramTarget::kData + k]);
    }
    Bytes expected = {0x11, 0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22};
    for (uint32_t k = 9; k < 16; ++k) {
        expected.push_back(uint8_t(0xA0 + k));
    }
    EXPECT_EQ(programmed, expected);
}

}  // namespace
