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
    expected.resize(60, 0xFF);
    expected.resize(64, 0xAA);
    EXPECT_EQ(VeskaSelectIdBlock(2, "AB", 64), expected);
}

TEST_F(SelectIdTest, StoredReadBackAndReadAgain)
{
    ASSERT_EQ(DO_Veska_SetSELID(3, "EMU"), 0u);
    ASSERT_EQ(sim.log.size(), 2u);
    EXPECT_EQ(sim.log[0].word, 0x28F2);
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
    const std::string id(59, 'x');
    EXPECT_EQ(DO_Veska_SetSELID(58, id.c_str()), 0u);
    EXPECT_EQ(DO_Veska_SetSELID(59, id.c_str()), 0x01000000u);
    EXPECT_EQ(sim.log.size(), 2u);
}

}  // namespace
