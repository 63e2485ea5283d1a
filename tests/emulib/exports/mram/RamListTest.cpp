#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "emulib/harness/MramTarget.h"
#include "emulib/harness/QmxHost.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kExternal = 0x02000000;

class RamListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(host.Init(sim), 0u);
        ASSERT_EQ(host.SetMCU(mcu::kAreaSize, t.area.data(), mcu::kInfoSize, t.info.data()), 0u);
        ASSERT_EQ(host.Connect(), 0u);
        ASSERT_EQ(host.DWNP_OPEN(), 0u);
        sim.log.clear();
    }
    uint32_t Write(uint32_t at, const Bytes& data, QMXENM_MACCESS_SIZE size = 2, QMXENM_VERIFY_SET verify = 0)
    {
        QMX_VERIFYERR_DATA record{};
        return host.WRITE(at, uint32_t(at + data.size() - 1), verify, size, data.data(), &record);
    }
    uint32_t Close()
    {
        QMX_DWNP_CHKSUM_DATA record{};
        return host.DWNP_CLOSE(&record);
    }
    // Start and unit count of each memory write command (one area each).
    std::vector<std::pair<uint32_t, uint32_t>> Writes() const
    {
        std::vector<std::pair<uint32_t, uint32_t>> writes;
        for (const emusim::Logged& l : sim.log) {
            if (l.word == 0x2852) {
                const Bytes& p = l.params;
                const uint32_t units = uint32_t(p[8]) << 16 | p[9] << 8 | p[10];
                const uint32_t at = uint32_t(p[11]) << 24 | p[12] << 16 | p[13] << 8 | p[14];
                writes.emplace_back(at, units);
            }
        }
        return writes;
    }

    QmxHost host{QMX_LIBRARY};
    emusim::EmuSim sim;
    MramTarget t;
};

TEST_F(RamListTest, InternalRamWritesWaitForTheCloseAndJoinWhenTheyContinue)
{
    const uint32_t ram = MramTarget::kRam;
    ASSERT_EQ(Write(ram, Bytes(16, 1)), 0u);
    ASSERT_EQ(Write(ram + 16, Bytes(8, 2)), 0u);   // continues: one node
    ASSERT_EQ(Write(ram + 64, Bytes(8, 3)), 0u);   // a gap: a node of its own
    ASSERT_EQ(Write(ram + 72, Bytes(8, 4), 1), 0u);  // another access size: its own node
    EXPECT_TRUE(Writes().empty()) << "nothing reaches the target before the close";
    ASSERT_EQ(Close(), 0u);
    EXPECT_EQ(Writes(), (std::vector<std::pair<uint32_t, uint32_t>>{{ram, 6}, {ram + 64, 2}, {ram + 72, 4}}));
    EXPECT_EQ(sim.target[ram + 16], 2);
    EXPECT_EQ(sim.target[ram + 79], 4);

    sim.log.clear();
    ASSERT_EQ(host.DWNP_OPEN(), 0u);
    ASSERT_EQ(Close(), 0u);
    EXPECT_TRUE(Writes().empty()) << "the close emptied the list";
}

// While a download is open a write is collected one list node per part:
// external RAM in parts of up to 64 KiB, MRAM in whole parts; the close
// writes each node with one command.
TEST_F(RamListTest, DownloadPartsAreAsLargeAsTheirListsTake)
{
    ASSERT_EQ(Write(kExternal, Bytes(70000, 0x5E)), 0u);
    ASSERT_EQ(Write(MramTarget::kCode, Bytes(0x1000, 0x6F), 0), 0u);
    EXPECT_TRUE(Writes().empty());
    EXPECT_TRUE(sim.Sent(0x285E).empty());
    ASSERT_EQ(Close(), 0u);
    EXPECT_EQ(Writes(), (std::vector<std::pair<uint32_t, uint32_t>>{{kExternal, 16384}, {kExternal + 65536, 1116}}));
    EXPECT_EQ(sim.target[kExternal + 69999], 0x5E);
    EXPECT_EQ(sim.Sent(0x285F).size(), 1u) << "one MRAM node";
    EXPECT_EQ(sim.target[MramTarget::kCode + 0xFFF], 0x6F);
}

TEST_F(RamListTest, ExternalRamVerifyMismatchFillsTheDetail)
{
    const Bytes data = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    // The second long word reads back with one byte stuck.
    sim.stuck[kExternal + 0x10 + 4] = 0x00;
    ASSERT_EQ(Write(kExternal + 0x10, data, 2, 1), 0u);
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ(Close(), 0x0103012Au);
    EXPECT_EQ(Writes().size(), 1u);
    int32_t code = 0;
    char texts[16][32] = {};
    ASSERT_EQ(host.GetErrorDetail(&code, texts), 0u);
    EXPECT_EQ(code, 0x0103012A);

    // The same write outside a download reports the unit in its verify
    // record alone.
    QMX_VERIFYERR_DATA direct{};
    ASSERT_EQ(host.WRITE(kExternal + 0x10, kExternal + 0x17, 1, 2, data.data(), &direct), 0u);
    ASSERT_EQ(direct.result, 1u);
    char written[32], read[32];
    std::snprintf(written, sizeof written, "0x%08X", direct.written);
    std::snprintf(read, sizeof read, "0x%08X", direct.read);
    EXPECT_STREQ(texts[0], "4");
    EXPECT_STREQ(texts[1], "0x02000014");
    EXPECT_STREQ(texts[2], written);
    EXPECT_STREQ(texts[3], read);
    EXPECT_STREQ(texts[4], "No Message");
}

}  // namespace
