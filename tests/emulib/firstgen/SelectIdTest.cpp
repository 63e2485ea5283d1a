#include <algorithm>
#include <numeric>

#include "emulib/firstgen/FirstGenFixture.h"

namespace {

constexpr uint16_t kStore = 0x28F2, kCpuWrite = 0x28D1;

class OlderSelectIdTest : public FirstGenSession {
protected:
    void SetUp() override
    {
        FirstGenSession::SetUp();
        downloads.InstallStaged(sim, kStore);
    }
};

// The Noxa and Durra store the ID through the staged writes of 0x28F2 with
// the monitor program loaded first: the head at the area start, the trailer
// at its last four bytes, the whole erased block summing to zero.
TEST_F(OlderSelectIdTest, TheHeadAndTheCheckedTrailerGoToTheSelectIdBlock)
{
    for (uint8_t type : {1, 2}) {
        SCOPED_TRACE(int(type));
        Start(type);
        downloads.blocks.clear();
        ASSERT_EQ(host.SetSELID(5, "BENCH"), 0u);
        const std::vector<uint16_t> words = sim.Words();
        const auto store = std::find(words.begin(), words.end(), kStore);
        ASSERT_NE(store, words.end());
        EXPECT_LT(std::find(words.begin(), words.end(), kCpuWrite), store) << "the monitor program first";

        ASSERT_EQ(downloads.blocks.size(), 2u);
        const uint32_t start = downloads.blocks[0].address;
        EXPECT_EQ(downloads.blocks[0].length, 7u) << "length, five characters, zero";
        EXPECT_EQ(downloads.blocks[1].length, 4u);
        const uint32_t size = downloads.blocks[1].address + 4 - start;
        EXPECT_EQ(size, 0x1000u) << "the older emulators keep the initial block size";
        EXPECT_EQ(sim.memory[start], 5);
        EXPECT_EQ(sim.memory[start + 1], 'B');
        EXPECT_EQ(sim.memory[start + 6], 0);
        unsigned sum = 0;
        for (uint32_t a = start; a < start + size; ++a) {
            const bool written = a < start + 7 || a >= start + size - 4;
            sum += written ? sim.memory[a] : 0xFF;
        }
        EXPECT_EQ(sum % 256, 0u) << "the erased block sums to zero";
        EXPECT_EQ(sim.memory[start + size - 2], 0xFF);
    }
}

TEST_F(OlderSelectIdTest, AQubStoresNothing)
{
    Start(3);
    EXPECT_EQ(host.SetSELID(5, "BENCH"), 0u);
    EXPECT_TRUE(sim.Sent(kStore).empty());
}

}  // namespace
