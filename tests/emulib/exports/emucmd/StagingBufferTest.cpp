#include <vector>

#include "emulib/exports/emucmd/EmuCmdFixture.h"

namespace {

// The monitor areas: the Veska Lite's from 0xFFF80000, the Veska's from
// 0xFFF68000, both to the top of the address space.
constexpr uint32_t kVeskaLiteMonitor = 0xFFF80000;

class StagingBufferTest : public EmuCmdSession {};

// A session start leaves no staging buffer of an earlier download: a block
// sent without a new open is refused, whatever the buffer once was.
TEST_F(StagingBufferTest, ASessionStartLeavesNoDownloadOpen)
{
    Start(4);
    ASSERT_EQ(host.MONP_OPEN(0), 0u);
    Start(5);
    const std::vector<uint8_t> block(0x10000, 0x5A);
    EXPECT_EQ(host.MONP_SEND(0xFFFE0000, int32_t(block.size()), block.data()), 0x01000000u);
    EXPECT_EQ(host.MONP_CLOSE(), 0x01000000u);
    EXPECT_TRUE(sim.Sent(0x2801).empty()) << "no download to close";
}

// Within a session the emulator information may change the monitor area;
// the buffer keeps the area it was made for, and no copy reaches past it.
TEST_F(StagingBufferTest, CopiesStayInsideTheBufferTheOpenMade)
{
    Start(4);
    ASSERT_EQ(host.MONPYWJ_OPEN(0), 0u);
    sim.type = 5;
    QMXDurra_EINF_DATA info{};
    ASSERT_EQ(host.GetEINF(&info), 0u);
    const std::vector<uint8_t> block(0x10000, 0x5A);
    EXPECT_EQ(host.MONPYWJ_SEND(0xFFFE0000, int32_t(block.size()), block.data()), 0u)
        << "inside the buffer, at its own place";
    EXPECT_EQ(host.MONPYWJ_SEND(kVeskaLiteMonitor - 0x100, 0x100, block.data()), 0x01000000u)
        << "inside the new monitor area, below the buffer";
    sim.log.clear();
    EXPECT_EQ(host.MONPYWJ_CLOSE(), 0x01000000u) << "the Veska's flash-tool area starts below the buffer";
    ASSERT_EQ(sim.Sent(0x281C).size(), 1u) << "the download is closed all the same";
    EXPECT_EQ(sim.Sent(0x281C)[0]->params, (std::vector<uint8_t>{0, 1}));

    Start(4);
    ASSERT_EQ(host.MONPALL_OPEN(0), 0u);
    sim.type = 5;
    ASSERT_EQ(host.GetEINF(&info), 0u);
    // A block at the buffer's start flags the Veska's flash-tool area, which
    // reaches below the buffer.
    ASSERT_EQ(host.MONPALL_SEND(kVeskaLiteMonitor, 4, block.data()), 0u);
    EXPECT_EQ(host.MONPALL_CLOSE(), 0x01000000u);
    EXPECT_FALSE(sim.Sent(0x28F4).empty());
}

}  // namespace
