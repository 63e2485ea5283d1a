/*
 * Downloads a generated monitor image through the host's open, send and close calls and compares
 * the simulated emulator's memory with independently computed check bytes. The fixture starts the
 * simulator and sets the seed that the single-level tests expect; each test then opens a level,
 * sends chunks and closes it. Memory is examined after the close, because the last word of a
 * level, with the check byte as its fourth byte, depends on everything sent before. The cases vary
 * the cuts, repeat chunks, leave the level empty, make sends fail and change the emulator model.
 */
#include <algorithm>

#include "emulib/firstgen/CheckByteOracle.h"
#include "emulib/firstgen/FirstGenFixture.h"

namespace {

constexpr uint32_t kWindow = 0x40000;
// Each is the last four bytes of its level: the emulation level is 0x10000 to 0x2FFFF and the
// flash-tool level 0x30000 to 0x3FFFF. The check byte lands at the word's address + 3.
constexpr uint32_t kEmulationWord = 0x2FFFC, kFlashToolWord = 0x3FFFC;

std::vector<uint8_t> WindowImage()
{
    std::vector<uint8_t> image(kWindow);
    uint32_t x = 12345;
    for (uint8_t& b : image) {
        // The 32-bit product wraps by design. The byte comes from bits 16 to 23 because the low
        // bits of such a generator repeat after a few steps, which could hide a chunk stored at
        // the wrong place.
        x = x * 1103515245 + 12345;
        b = uint8_t(x >> 16);
    }
    return image;
}

class MonitorDownloadTest : public FirstGenSession {
protected:
    void SetUp() override
    {
        FirstGenSession::SetUp();
        Start(2);
        // The first sum is the seed 0x37 that the expected check bytes below are computed with;
        // changing it means changing them too.
        sim.sums = {0x37, 0x11, 0x22, 0x33};
    }

    // Sends [first, end) of the image in pieces cut at the given sizes,
    // the last size repeating.
    template <class Send>
    static void SendPieces(Send send, const std::vector<uint8_t>& image, uint32_t first, uint32_t end,
                           const std::vector<uint32_t>& sizes)
    {
        size_t which = 0;
        for (uint32_t at = first; at < end;) {
            // Once the list is used up its last entry serves again, and the final piece is clipped
            // to `end`. So `sizes` must not be empty and no size may be 0, or the loop would never
            // advance.
            const uint32_t size = std::min(sizes[std::min(which++, sizes.size() - 1)], end - at);
            // A fatal assertion leaves only this helper, so the calling test still goes on to its
            // close and its memory checks.
            ASSERT_EQ(send(at, size, image.data() + at), 0u) << std::hex << at;
            at += size;
        }
    }

    std::vector<uint8_t> Memory(uint32_t at, uint32_t count)
    {
        std::vector<uint8_t> bytes;
        for (uint32_t i = 0; i < count; ++i) {
            bytes.push_back(sim.memory[at + i]);
        }
        return bytes;
    }
};

TEST_F(MonitorDownloadTest, TheCheckByteCoversTheLevelsBytesHoweverTheHostCutsItsSends)
{
    const std::vector<uint8_t> image = WindowImage();
    const uint8_t expected = SrecCatCheckByte(image, {{0x10000, 0x2FFFF}}, 0x37);
    struct Cut {
        const char* name;
        uint32_t first, end;
        std::vector<uint32_t> sizes;
    };
    // The cuts aim at the level's edges. Pieces of 3 from 0xFFFE straddle 0x10000, and their last
    // one starts at 0x2FFFF, so it brings the check byte's own address and two bytes past the
    // level. The last three cuts split the word itself: 0x10000 + 0x1FFFE = 0x2FFFE, while the
    // other two break at 0x2FFFD.
    const Cut cuts[] = {
        {"the whole window in one piece", 0, kWindow, {kWindow}},
        {"pieces of 1", 0x10000, 0x30000, {1}},
        {"pieces of 3", 0xFFFE, 0x30002, {3}},
        {"pieces of 4096", 0, kWindow, {4096}},
        {"a piece that ends inside the word", 0x10000, 0x30000, {0x1FFFE, 2}},
        {"a piece from inside the word past the level", 0x10000, 0x30010, {0x1FFFD, 0x13}},
        {"from level 0 into the word, then the rest", 0x8000, 0x30000, {0x27FFD, 3}},
    };
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.name);
        // Without this, bytes left by the cut before could satisfy the checks of this one.
        sim.memory.clear();
        ASSERT_EQ(host.MONP_OPEN(0), 0u);
        SendPieces(host.MONP_SEND, image, cut.first, cut.end, cut.sizes);
        ASSERT_EQ(host.MONP_CLOSE(), 0u);
        // The host's first three bytes of the word survive; its fourth, image[0x2FFFF], gives way
        // to the check byte.
        EXPECT_EQ(Memory(kEmulationWord, 4),
                  (std::vector<uint8_t>{image[kEmulationWord], image[kEmulationWord + 1], image[kEmulationWord + 2],
                                        expected}));
        EXPECT_EQ(sim.memory[0x10000], image[0x10000]);
        EXPECT_EQ(sim.memory[kEmulationWord - 1], image[kEmulationWord - 1]);
        EXPECT_EQ(sim.memory.count(0xFFFF), 0u) << "level 0 is not the emulation level's";
    }
}

// A chunk the host sends again replaces what the level got before, and the
// check byte sums the level as it is then: each byte once.
TEST_F(MonitorDownloadTest, AChunkSentAgainCountsOnceWithItsLaterBytes)
{
    const std::vector<uint8_t> image = WindowImage();
    std::vector<uint8_t> later = image;
    for (uint32_t a = 0x12000; a < 0x12100; ++a) {
        later[a] = uint8_t(a);
    }
    ASSERT_EQ(host.MONP_OPEN(0), 0u);
    SendPieces(host.MONP_SEND, image, 0x10000, 0x30000, {4096});
    SendPieces(host.MONP_SEND, later, 0x12000, 0x12100, {0x100});
    // These 16 bytes are the same as before and include the word. A sum simply added up per send
    // would count them twice, and the host's own last byte must still not displace the check byte.
    SendPieces(host.MONP_SEND, image, 0x2FFF0, 0x30000, {0x10});
    ASSERT_EQ(host.MONP_CLOSE(), 0u);
    EXPECT_EQ(sim.memory[0x12010], later[0x12010]);
    EXPECT_EQ(Memory(kEmulationWord, 4), (std::vector<uint8_t>{image[kEmulationWord], image[kEmulationWord + 1],
                                                               image[kEmulationWord + 2],
                                                               SrecCatCheckByte(later, {{0x10000, 0x2FFFF}}, 0x37)}));
}

TEST_F(MonitorDownloadTest, TheFlashToolLevelHasItsOwnWord)
{
    const std::vector<uint8_t> image = WindowImage();
    const uint8_t expected = SrecCatCheckByte(image, {{0x30000, 0x3FFFF}}, 0x37);
    ASSERT_EQ(host.MONPYWJ_OPEN(0), 0u);
    // The first piece ends at 0x3FFF0; the remaining 16 bytes go as 7, 7 and 2, so the word is
    // split at 0x3FFFE. The part from 0x20000 to 0x2FFFF belongs to the other level and is not in
    // the expected sum.
    SendPieces(host.MONPYWJ_SEND, image, 0x20000, kWindow, {0x1FFF0, 7});
    ASSERT_EQ(host.MONPYWJ_CLOSE(), 0u);
    EXPECT_EQ(Memory(kFlashToolWord, 4), (std::vector<uint8_t>{image[kFlashToolWord], image[kFlashToolWord + 1],
                                                               image[kFlashToolWord + 2], expected}));
}

TEST_F(MonitorDownloadTest, ALevelWithoutDataGetsTheErasedWord)
{
    const std::vector<uint8_t> image = WindowImage();
    ASSERT_EQ(host.MONP_OPEN(0), 0u);
    ASSERT_EQ(host.MONP_SEND(0, 0x10000, image.data()), 0u) << "level 0 only";
    ASSERT_EQ(host.MONP_CLOSE(), 0u);
    // With the seed 0x37 the fourth byte is 0xFF - 0x37 = 0xC8.
    EXPECT_EQ(Memory(kEmulationWord, 4), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, uint8_t(0xFF - 0x37)}));
    EXPECT_EQ(sim.Sent(0x280D).size(), 1u) << "the seed is asked for once";
}

TEST_F(MonitorDownloadTest, AFailedSendWithholdsTheWordButTheLevelIsClosed)
{
    // As long as the largest send below, so the pointer and length passed there describe real
    // data.
    const std::vector<uint8_t> image(0x200001, 0x5A);
    ASSERT_EQ(host.MONP_OPEN(0), 0u);
    ASSERT_EQ(host.MONP_SEND(0x10000, 0x100, image.data()), 0u);
    EXPECT_EQ(host.MONP_SEND(0x10000, 0x200001, image.data()), 0x01000000u);
    EXPECT_EQ(host.MONP_SEND(0x3FFFF, 2, image.data()), 0x01000000u) << "past the window";
    ASSERT_EQ(host.MONP_CLOSE(), 0u);
    // The close succeeds although two sends failed, but all four bytes stay 0xFF, unlike the empty
    // level above, which gets 0xC8 last. The chunk accepted earlier stays in memory.
    EXPECT_EQ(Memory(kEmulationWord, 4), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(sim.memory[0x10000], 0x5A);
}

// A negative length is a byte count far past the largest chunk: a failed
// send of its download, which then gets no word.
TEST_F(MonitorDownloadTest, ANegativeLengthFailsTheDownloadOfEitherLevel)
{
    // The host's entry points are held as values, so both levels run through the same steps.
    struct Level {
        const char* name;
        decltype(host.MONP_OPEN) open;
        decltype(host.MONP_SEND) send;
        decltype(host.MONP_CLOSE) close;
        uint32_t first, word;
    };
    const Level levels[] = {
        {"emulation level", host.MONP_OPEN, host.MONP_SEND, host.MONP_CLOSE, 0x10000, kEmulationWord},
        {"flash-tool level", host.MONPYWJ_OPEN, host.MONPYWJ_SEND, host.MONPYWJ_CLOSE, 0x30000, kFlashToolWord},
    };
    const std::vector<uint8_t> data(0x100, 0x5A);
    for (const Level& level : levels) {
        SCOPED_TRACE(level.name);
        sim.memory.clear();
        ASSERT_EQ(level.open(0), 0u);
        ASSERT_EQ(level.send(level.first, 0x100, data.data()), 0u);
        EXPECT_EQ(level.send(level.first + 0x100, -1, data.data()), 0x01000000u);
        ASSERT_EQ(level.close(), 0u);
        EXPECT_EQ(Memory(level.word, 4), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
        EXPECT_EQ(sim.memory[level.first], 0x5A);
    }
}

TEST_F(MonitorDownloadTest, AVeskaGetsItsChunksUnchangedAndNoWord)
{
    // Replaces the emulator started in SetUp. This model takes absolute addresses instead of
    // offsets in the window, and the open asks for no seed.
    FirstGenSession::Start(5);
    const std::vector<uint8_t> data(16, 0x42);
    ASSERT_EQ(host.MONP_OPEN(0), 0u);
    EXPECT_EQ(sim.Sent(0x280D).size(), 0u);
    ASSERT_EQ(host.MONP_SEND(0xFFF88000, 16, data.data()), 0u);
    ASSERT_EQ(host.MONP_CLOSE(), 0u);
    EXPECT_EQ(sim.memory[0xFFF88000], 0x42);
    EXPECT_EQ(sim.memory[0xFFF88000 + 0x5FFFF], 0xFF) << "the level's last byte is the image's";
}

TEST_F(MonitorDownloadTest, TheCombinedDownloadWritesEachWordOverLevelZeroAndItsLevel)
{
    const std::vector<uint8_t> image = WindowImage();
    // The combined download is summed from seed 0, not from the simulator's 0x37.
    const uint8_t emulation = SrecCatCheckByte(image, {{0, 0x2FFFF}}, 0);
    const uint8_t flashTool = SrecCatCheckByte(image, {{0, 0x10000}, {0x30000, 0x3FFFF}}, 0);
    // The last size cuts at 0x1FFFE and 0x3FFFC, so the flash-tool word arrives alone in a final
    // piece of 4 bytes, while the emulation word lies inside the second piece.
    for (uint32_t piece : {kWindow, 4096u, 0x1FFFEu}) {
        SCOPED_TRACE(piece);
        sim.memory.clear();
        ASSERT_EQ(host.MONPALL_OPEN(0), 0u);
        SendPieces(host.MONPALL_SEND, image, 0, kWindow, {piece});
        ASSERT_EQ(host.MONPALL_CLOSE(), 0u);
        EXPECT_EQ(sim.memory[kEmulationWord + 3], emulation);
        EXPECT_EQ(sim.memory[kFlashToolWord + 3], flashTool);
        EXPECT_EQ(sim.memory[0x1234], image[0x1234]);
        EXPECT_EQ(sim.memory[kFlashToolWord + 2], image[kFlashToolWord + 2]);
    }
}

}  // namespace
