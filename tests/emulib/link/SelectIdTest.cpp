/*
 * Checks how a select ID is packed into its 64-byte block, stored in the emulator and read back.
 * Storing takes two exchanges, a write and a read for comparison, and a difference makes the store
 * fail. The emulator information must be read first, because the block's size and the emulator ID
 * come from the record it selects.
 */
#include <string>

#include "emulib/link/LinkFixture.h"
#include "link/SelectId.h"

namespace {

class SelectIdTest : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        ASSERT_EQ(DO_GetDurraEINF(nullptr), 0u);
        sim.log.clear();
    }
};

TEST(VeskaSelectIdBlock, LengthCharactersZeroFillerAndTrailer)
{
    std::vector<uint8_t> expected{0x02, 'A', 'B', 0x00};
    // Growing the vector fills only the new bytes, so 0xFF runs up to byte 59 and the last four
    // bytes are 0xAA.
    expected.resize(60, 0xFF);
    expected.resize(64, 0xAA);
    EXPECT_EQ(VeskaSelectIdBlock(2, "AB", 64), expected);
}

TEST_F(SelectIdTest, StoredReadBackAndReadAgain)
{
    ASSERT_EQ(DO_Veska_SetSELID(3, "EMU"), 0u);
    ASSERT_EQ(sim.log.size(), 2u);
    EXPECT_EQ(sim.log[0].word, 0x28F2);
    // The write starts with the Veska's emulator ID, 0x564BFFFF, and the twelfth byte is the block
    // size, 64.
    EXPECT_EQ(std::vector<uint8_t>(sim.log[0].params.begin(), sim.log[0].params.begin() + 12),
              (std::vector<uint8_t>{0x56, 0x4B, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 64}));
    EXPECT_EQ(sim.log[1].word, 0x28D0);

    uint32_t length = 0;
    char characters[8] = "-------";
    ASSERT_EQ(DO_DurraGetSELID(&length, characters), 0u);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(std::string(characters, 7), "EMU----") << "no terminator added";
}

TEST_F(SelectIdTest, AStoreThatReadsBackDifferentFails)
{
    sim.corruptSelectId = true;
    EXPECT_EQ(DO_Veska_SetSELID(2, "AB"), 0x01010102u);
}

TEST_F(SelectIdTest, AnIdTooLongForTheBlockIsRefusedBeforeAnyExchange)
{
    // The length byte, 58 characters and the zero fill the 60 bytes before the trailer exactly, so
    // 59 characters cannot fit.
    const std::string id(59, 'x');
    EXPECT_EQ(DO_Veska_SetSELID(58, id.c_str()), 0u);
    EXPECT_EQ(DO_Veska_SetSELID(59, id.c_str()), 0x01000000u);
    EXPECT_EQ(sim.log.size(), 2u);
}

// An answer longer than any select ID the host could have stored is read to
// its end but never reaches the host's buffer.
TEST_F(SelectIdTest, AnAnswerLongerThanAStorableIdIsRefused)
{
    for (uint32_t n : {32u, 255u}) {
        SCOPED_TRACE(n);
        sim.memory[sim.selectIdArea] = uint8_t(n);
        for (uint32_t i = 1; i <= n; ++i) {
            sim.memory[sim.selectIdArea + i] = 'z';
        }
        uint32_t length = 7;
        std::string buffer(64, '-');
        EXPECT_EQ(DO_DurraGetSELID(&length, buffer.data()), 0x7F000000u);
        EXPECT_EQ(length, 7u);
        EXPECT_EQ(buffer, std::string(64, '-'));
        EXPECT_EQ(sim.Pending(), 0u) << "the whole answer was read";
    }
    // 31 is the longest answer accepted, one below the refused 32.
    sim.memory[sim.selectIdArea] = 31;
    uint32_t length = 0;
    std::string buffer(32, '-');
    ASSERT_EQ(DO_DurraGetSELID(&length, buffer.data()), 0u);
    EXPECT_EQ(length, 31u);
    EXPECT_EQ(buffer, std::string(31, 'z') + "-");
}

}  // namespace
