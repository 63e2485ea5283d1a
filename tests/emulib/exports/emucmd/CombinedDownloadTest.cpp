/*
 * Checks a download that gathers blocks between MONPALL_OPEN and MONPALL_CLOSE and sends them only
 * at the close. A block marks the areas it touches, and the close sends each marked area whole, in
 * 8192-byte pieces, with 0xFF where no data was given. SetUp leaves one download open, so a test
 * begins with MONPALL_SEND or closes that download first. The addresses that the simulator
 * recorded, from Sent, are compared in order with the list that Pieces builds.
 */
#include "emulib/exports/emucmd/EmuCmdFixture.h"

namespace {

// The Veska's areas inside its monitor area (0xFFF68000 to the top).
constexpr uint32_t kFlashTool = 0xFFF68000, kFlashToolSize = 0x20000;
// The three areas adjoin: 0xFFF68000 + 0x20000 is 0xFFF88000, adding 0x60000 gives 0xFFFE8000, and
// the last 0x18000 bytes end at 0xFFFFFFFF. Each size is a multiple of kPiece, so no piece is
// short.
constexpr uint32_t kEmulation = 0xFFF88000, kEmulationSize = 0x60000;
constexpr uint32_t kBase = 0xFFFE8000, kBaseSize = 0x18000;
constexpr uint32_t kPiece = 8192;

class CombinedDownloadTest : public EmuCmdSession {
protected:
    void SetUp() override
    {
        EmuCmdSession::SetUp();
        Start(5);
        ASSERT_EQ(host.MONPALL_OPEN(0), 0u);
        // Anything recorded while opening is dropped, so the tests count only what follows.
        downloads.blocks.clear();
    }
    // The first address of every piece sent, and the areas they cover.
    std::vector<uint32_t> Sent() const
    {
        std::vector<uint32_t> at;
        for (const auto& b : downloads.blocks) {
            EXPECT_EQ(b.length, kPiece);
            at.push_back(b.address);
        }
        return at;
    }
    static std::vector<uint32_t> Pieces(std::initializer_list<std::pair<uint32_t, uint32_t>> areas)
    {
        std::vector<uint32_t> at;
        for (const auto& [start, size] : areas) {
            // The loop counts the offset and not the address, because the end of the base area,
            // 0xFFFE8000 + 0x18000, wraps to 0 in 32 bits. That area gives 12 pieces, the last at
            // 0xFFFFE000.
            for (uint32_t done = 0; done < size; done += kPiece) {
                at.push_back(start + done);
            }
        }
        return at;
    }
};

TEST_F(CombinedDownloadTest, ABaseBlockSendsTheWholeBaseAreaAtTheClose)
{
    const uint8_t data[4] = {1, 2, 3, 4};
    ASSERT_EQ(host.MONPALL_SEND(kBase + 0x10, 4, data), 0u);
    EXPECT_TRUE(downloads.blocks.empty()) << "nothing goes out before the close";
    ASSERT_EQ(host.MONPALL_CLOSE(), 0u);
    EXPECT_EQ(Sent(), Pieces({{kBase, kBaseSize}}));
    EXPECT_EQ(sim.memory[kBase + 0x10], 1);
    EXPECT_EQ(sim.memory[kBase + 0x13], 4);
    EXPECT_EQ(sim.memory[kBase], 0xFF) << "unsent bytes are 0xFF";
    EXPECT_EQ(sim.Sent(0x28D0).size(), 0u) << "no read-back";
}

TEST_F(CombinedDownloadTest, FlaggedAreasGoInTheCloseOrder)
{
    const std::vector<uint8_t> across(32, 0x5C);
    // Sixteen bytes fall on each side of the boundary. The emulation area is sent first although
    // its address is higher.
    ASSERT_EQ(host.MONPALL_SEND(kEmulation - 16, 32, across.data()), 0u) << "flash tool and emulation";
    ASSERT_EQ(host.MONPALL_CLOSE(), 0u);
    EXPECT_EQ(Sent(), Pieces({{kEmulation, kEmulationSize}, {kFlashTool, kFlashToolSize}}));
}

TEST_F(CombinedDownloadTest, AnEmptyBlockFlagsTheAreasOfItsAddressAndTheOneBefore)
{
    // With length 0 a null pointer is accepted. The address before kBase is 0xFFFE7FFF, the last
    // byte of the emulation area, so that area goes out too.
    ASSERT_EQ(host.MONPALL_SEND(kBase, 0, nullptr), 0u);
    ASSERT_EQ(host.MONPALL_CLOSE(), 0u);
    EXPECT_EQ(Sent(), Pieces({{kEmulation, kEmulationSize}, {kBase, kBaseSize}}));
}

TEST_F(CombinedDownloadTest, BlocksOutsideTheMonitorAreaAreRefused)
{
    const std::vector<uint8_t> data(0x101, 0);
    // In 32 bits this block's end wraps to 1, so a check on the wrapped end would let it through.
    // The next block, one byte shorter, ends exactly on the last address.
    EXPECT_EQ(host.MONPALL_SEND(0xFFFFFF00, 0x101, data.data()), 0x01000000u) << "one byte past the end";
    EXPECT_EQ(host.MONPALL_SEND(0xFFFFFF00, 0x100, data.data()), 0u);
    EXPECT_EQ(host.MONPALL_SEND(kFlashTool - 1, 1, data.data()), 0x01000000u);
    ASSERT_EQ(host.MONPALL_CLOSE(), 0u);
    EXPECT_EQ(Sent(), Pieces({{kBase, kBaseSize}})) << "a refused block flags nothing";
}

TEST_F(CombinedDownloadTest, ABusyEmulatorRefusesTheOpen)
{
    // The download opened by SetUp is closed first, which leaves the busy state as the reason for
    // the refusal.
    ASSERT_EQ(host.MONPALL_CLOSE(), 0u);
    sim.stateE = 1;
    EXPECT_EQ(host.MONPALL_OPEN(0), 0x02000701u);
}

// The areas are forgotten only by an open that the emulator is ready for.
TEST_F(CombinedDownloadTest, ARefusedOpenKeepsTheBlocksOfTheOpenDownload)
{
    const uint8_t data[4] = {1, 2, 3, 4};
    ASSERT_EQ(host.MONPALL_SEND(kBase, 4, data), 0u);
    sim.stateE = 1;
    EXPECT_EQ(host.MONPALL_OPEN(0), 0x02000701u);
    sim.stateE = 0;
    ASSERT_EQ(host.MONPALL_CLOSE(), 0u);
    EXPECT_EQ(Sent(), Pieces({{kBase, kBaseSize}}));
    EXPECT_EQ(sim.memory[kBase + 3], 4);
}

}  // namespace
