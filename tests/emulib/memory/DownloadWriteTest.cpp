#include <gtest/gtest.h>

#include <vector>

#include "emulib/link/LinkFixture.h"
#include "emulib/memory/BareArea.h"
#include "mcu/McuRecords.h"
#include "memory/Download.h"
#include "memory/MemWrite.h"

namespace {

using namespace mcu;

constexpr uint32_t kBus = 0x01000000;

// A little-endian external bus area of long-word width.
class DownloadWriteTest : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        InitQmxIfMcuData_Mcu();
        InitQmxIfMcuData_Dwn();
        AreaRecord a = BareArea();
        uint8_t* p = a.data();
        SetLe32(p, area::kExCount, 1);
        SetLe32(p, area::kExStart, kBus);
        SetLe32(p, area::kExEnd, kBus + 0xFFFF);
        SetLe32(p, area::kExWidth, 2);
        p[area::kExEndian] = 0;
        SetKeptMcuRecords(a, DefaultInfoRecord());
        SetFwCtrlData();
        SetMcuDefData();
        for (uint32_t i = 0; i < 8; ++i) {
            sim.target[kBus + i] = uint8_t(0x11 * (i + 1));
        }
    }
    void TearDown() override { SetDwnpOpenData(0); }
    std::vector<uint8_t> Bus(uint32_t n)
    {
        std::vector<uint8_t> bytes;
        for (uint32_t i = 0; i < n; ++i) {
            bytes.push_back(sim.target[kBus + i]);
        }
        return bytes;
    }
    // Access size and unit count of each logged write (one area each).
    std::vector<std::pair<uint8_t, uint32_t>> Writes() const
    {
        std::vector<std::pair<uint8_t, uint32_t>> writes;
        for (const emusim::Logged& l : sim.log) {
            if (l.word == 0x2852) {
                writes.emplace_back(l.params[7], uint32_t(l.params[8]) << 16 | l.params[9] << 8 | l.params[10]);
            }
        }
        return writes;
    }
};

// While a download is open the writes are widened to whole bus units (only
// the partial units are read first) and kept in the download list, which the
// close writes to the bus in the order they came. A partial unit is read only
// after the list's waiting writes are on the bus, so none of them is lost.
TEST_F(DownloadWriteTest, NarrowWritesBecomeWholeBusUnitsWhileADownloadIsOpen)
{
    QMX_VERIFYERR_DATA record{};
    SetDwnpOpenData(1);
    const uint8_t one = 0xAB;
    ASSERT_EQ(DO_WRITE(kBus + 1, kBus + 1, 0, 0, &one, &record), 0u);
    EXPECT_EQ(sim.Words(), (std::vector<uint16_t>{0x2850})) << "the unit is read, nothing written yet";

    // A word across two units: each of its bytes widened to its unit.
    sim.log.clear();
    const uint8_t word[2] = {0xC1, 0xC2};
    ASSERT_EQ(DO_WRITE(kBus + 3, kBus + 4, 0, 1, word, &record), 0u);
    EXPECT_EQ(sim.Words(), (std::vector<uint16_t>{0x2852, 0x2850, 0x2852, 0x2850}));

    // A byte run over two and a half units: only the partial unit is read.
    sim.log.clear();
    sim.target[kBus + 0x1B] = 0x99;
    const std::vector<uint8_t> run(10, 0x5A);
    ASSERT_EQ(DO_WRITE(kBus + 0x10, kBus + 0x19, 0, 0, run.data(), &record), 0u);
    EXPECT_EQ(sim.Words(), (std::vector<uint16_t>{0x2852, 0x2852, 0x2850}));

    // Whole aligned units need no read.
    sim.log.clear();
    const uint8_t units[4] = {1, 2, 3, 4};
    ASSERT_EQ(DO_WRITE(kBus + 8, kBus + 11, 0, 2, units, &record), 0u);
    EXPECT_TRUE(sim.Words().empty());

    QMX_DWNP_CHKSUM_DATA sums{};
    ASSERT_EQ(DO_DWNP_CLOSE(&sums), 0u);
    // The word 0xC1C2 and the long 0x01020304 lie least significant byte first.
    EXPECT_EQ(Bus(12), (std::vector<uint8_t>{0x11, 0xAB, 0x33, 0xC2, 0xC1, 0x66, 0x77, 0x88, 4, 3, 2, 1}));
    EXPECT_EQ(sim.target[kBus + 0x19], 0x5A);
    EXPECT_EQ(sim.target[kBus + 0x1B], 0x99) << "the rest of the partial unit is kept";
}

TEST_F(DownloadWriteTest, WithoutADownloadBytesAreWrittenAlone)
{
    QMX_VERIFYERR_DATA record{};
    const uint8_t one = 0xAB;
    ASSERT_EQ(DO_WRITE(kBus + 1, kBus + 1, 0, 0, &one, &record), 0u);
    EXPECT_EQ(sim.Words(), (std::vector<uint16_t>{0x2852}));
    EXPECT_EQ(Writes(), (std::vector<std::pair<uint8_t, uint32_t>>{{0, 1}}));
    EXPECT_EQ(Bus(4), (std::vector<uint8_t>{0x11, 0xAB, 0x33, 0x44}));
}

TEST_F(DownloadWriteTest, AFailedUnitReadWritesNothing)
{
    SetDwnpOpenData(1);
    sim.faults[0x2850].status = emusim::EmuSim::kUnknownCommand;
    QMX_VERIFYERR_DATA record{};
    const uint8_t one = 0xAB;
    EXPECT_NE(DO_WRITE(kBus + 1, kBus + 1, 0, 0, &one, &record), 0u);
    EXPECT_EQ(sim.Words(), (std::vector<uint16_t>{0x2850}));
    EXPECT_EQ(Bus(2), (std::vector<uint8_t>{0x11, 0x22}));
}

}  // namespace
