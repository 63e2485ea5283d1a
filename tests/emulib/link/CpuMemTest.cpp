/*
 * Checks how DO_CPUR splits, orders and skips reads, by filling the simulator's memory with a
 * pattern and comparing the returned bytes or the logged requests.
 */
#include <vector>

#include "emulib/link/LinkFixture.h"
#include "link/CpuMem.h"
#include "link/EmuDef.h"

namespace {

class CpuMemTest : public LinkFixture {
protected:
    void Fill(uint32_t address, uint32_t bytes)
    {
        for (uint32_t i = 0; i < bytes; ++i) {
            // As 7 is odd, the values repeat only after 256 bytes, so a shifted or swapped byte
            // shows.
            sim.memory[address + i] = uint8_t(i * 7 + 1);
        }
    }
};

TEST_F(CpuMemTest, LongReadsComeInPiecesOf65536Units)
{
    Fill(0x1000, 70000 * 4);
    std::vector<uint8_t> data(70000 * 4);
    ASSERT_EQ(DO_CPUR(0x1000, kEAccessLong, 70000, data.data()), 0u);
    ASSERT_EQ(sim.log.size(), 2u);
    EXPECT_EQ(sim.log[0].params, (std::vector<uint8_t>{0, 2, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0x10, 0x00}));
    // 70000 - 65536 leaves 4464 units (0x1170), and the address advances by 65536 * 4 to 0x41000.
    EXPECT_EQ(sim.log[1].params, (std::vector<uint8_t>{0, 2, 0, 0, 0, 1, 0, 0, 0x11, 0x70, 0, 4, 0x10, 0x00}));
    for (uint32_t i = 0; i < data.size(); ++i) {
        ASSERT_EQ(data[i], uint8_t(i * 7 + 1)) << i;
    }
}

TEST_F(CpuMemTest, VeskaReversesLongUnitsInItsWindowOnly)
{
    struct Case {
        uint8_t type;
        uint32_t address;
        uint32_t size;
        bool reversed;
    };
    // The addresses sit on both sides of each window edge, 0x06000000 and 0x07FFFFFF.
    const Case cases[] = {
        {5, 0x06000100, kEAccessLong, true}, {5, 0x07FFFFF8, kEAccessLong, true},
        {5, 0x05FFFFF8, kEAccessLong, false}, {5, 0x08000000, kEAccessLong, false},
        {4, 0x06000100, kEAccessLong, false}, {5, 0x06000100, kEAccessWord, false},
    };
    for (const Case& c : cases) {
        SetUp();
        sim.type = c.type;
        sim.memory[kObmProbeAddress] = '1';
        ASSERT_EQ(DO_GetDurraEINF(nullptr), 0u);
        // Cleared after the query, which needs the probe byte set above.
        sim.memory.clear();
        Fill(c.address, 8);
        uint8_t data[8] = {};
        // Two long units or four words: 8 bytes either way.
        ASSERT_EQ(DO_CPUR(c.address, c.size, c.size == kEAccessLong ? 2 : 4, data), 0u);
        const std::vector<uint8_t> got(data, data + 8);
        const std::vector<uint8_t> plain{1, 8, 15, 22, 29, 36, 43, 50};
        const std::vector<uint8_t> reversed{22, 15, 8, 1, 50, 43, 36, 29};
        EXPECT_EQ(got, c.reversed ? reversed : plain) << int(c.type) << std::hex << " " << c.address;
    }
}

TEST_F(CpuMemTest, NothingToReadSendsNothing)
{
    // With a count of zero, a null buffer is accepted.
    EXPECT_EQ(DO_CPUR(0x1000, kEAccessByte, 0, nullptr), 0u);
    EXPECT_TRUE(sim.sends.empty());
}

}  // namespace
