/*
 * Checks reading, writing, filling and read-modify-filling of emulator memory through CPUR, CPUW,
 * CPUF and CPURF, which send commands 0x28D0 to 0x28D3. Sizes 0, 1 and 2 mean bytes, words and
 * longs, and one command carries at most 65536 units. For emulator type 5, longs inside one
 * address window have their bytes reversed on the way in and out. Tests put bytes into the
 * simulator's memory, make the call, and compare both the command parameters and the resulting
 * bytes.
 */
#include <cstring>

#include "emulib/exports/emucmd/EmuCmdFixture.h"

namespace {

constexpr uint32_t kWindow = 0x06000100;
constexpr uint32_t kLongs = 70000;

class EmulatorMemoryTest : public EmuCmdSession {
protected:
    // Emulator memory from address: byte i holds (i * 7 + 3) mod 256.
    void Pattern(uint32_t address, uint32_t bytes)
    {
        // Neighbouring bytes differ, so a reversal shows. The values repeat every 256 bytes,
        // however, and a piece holds 65536 * 4 bytes, so the tests check each piece's address in
        // the command as well as the data.
        for (uint32_t i = 0; i < bytes; ++i) {
            sim.memory[address + i] = uint8_t(i * 7 + 3);
        }
    }
};

TEST_F(EmulatorMemoryTest, LongReadInTheVeskaWindowGoesInPiecesAndComesBackReversed)
{
    Start(5);
    Pattern(kWindow, kLongs * 4);
    // The four extra 0xEE bytes reveal a write past the end of the request.
    std::vector<uint8_t> buffer(kLongs * 4 + 4, 0xEE);
    ASSERT_EQ(host.CPUR(kWindow, 2, kLongs, buffer.data()), 0u);

    const auto reads = sim.Sent(0x28D0);
    ASSERT_EQ(reads.size(), 2u);
    // 70000 longs split into 65536 and 4464; the second address moves on by bytes, four for each
    // unit.
    const struct {
        uint32_t units;
        uint32_t address;
    } pieces[] = {{65536, kWindow}, {4464, kWindow + 65536 * 4}};
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(reads[i]->params[1], 2) << "long units";
        EXPECT_EQ(Be32(reads[i]->params, 2), 1u) << "one area";
        EXPECT_EQ(Be32(reads[i]->params, 6), pieces[i].units);
        EXPECT_EQ(Be32(reads[i]->params, 10), pieces[i].address);
    }
    for (uint32_t i = 0; i < kLongs * 4; ++i) {
        // Within a long, i ^ 3 swaps offset 0 with 3 and 1 with 2. The first byte returned is thus
        // the one stored at offset 3, which is 3 * 7 + 3 = 24.
        ASSERT_EQ(buffer[i], uint8_t((i ^ 3) * 7 + 3)) << "byte " << i;
    }
    EXPECT_EQ(buffer[kLongs * 4], 0xEE) << "nothing beyond the units asked";
}

TEST_F(EmulatorMemoryTest, OnlyTheVeskaReversesAndOnlyInsideItsWindow)
{
    struct Case {
        uint8_t type;
        uint32_t address;
        bool reversed;
    };
    // The rows sit on the window's edges. Two longs at 0x07FFFFF8 end on its last byte,
    // 0x07FFFFFF, while two at 0x05FFFFF8 end just before its first.
    const Case cases[] = {{5, 0x06000000, true}, {5, 0x07FFFFF8, true}, {5, 0x05FFFFF8, false},
                          {5, 0x08000000, false}, {4, 0x06000100, false}};
    for (const Case& c : cases) {
        sim.memory.clear();
        Start(c.type);
        Pattern(c.address, 8);
        uint8_t buffer[8] = {};
        ASSERT_EQ(host.CPUR(c.address, 2, 2, buffer), 0u);
        for (uint32_t i = 0; i < 8; ++i) {
            ASSERT_EQ(buffer[i], uint8_t((c.reversed ? i ^ 3 : i) * 7 + 3))
                << "type " << int(c.type) << " at 0x" << std::hex << c.address;
        }
    }
}

TEST_F(EmulatorMemoryTest, WriteInTheWindowSendsReversedUnitsAndLeavesTheCallersDataAlone)
{
    Start(5);
    // 0x10008 longs are 65544, eight more than one command holds, so the reversal is checked
    // across the split too.
    std::vector<uint8_t> data(0x10008 * 4);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = uint8_t(i * 5 + 1);
    }
    const std::vector<uint8_t> before = data;
    ASSERT_EQ(host.CPUW(kWindow, 2, uint32_t(data.size() / 4), data.data()), 0u);
    EXPECT_EQ(data, before);
    ASSERT_EQ(sim.Sent(0x28D1).size(), 2u) << "65536 units, then the rest";
    for (uint32_t i = 0; i < data.size(); ++i) {
        ASSERT_EQ(sim.memory[kWindow + i], data[i ^ 3]) << "byte " << i;
    }
}

TEST_F(EmulatorMemoryTest, AlignmentAndEmptyRequests)
{
    Start(5);
    uint8_t buffer[8] = {};
    struct Case {
        uint32_t address;
        uint32_t size;
        uint32_t units;
        uint32_t code;
    };
    // An address must be a multiple of the unit size, even when the count is 0, as the row with
    // 0x1001 shows. Size 7 is held to the alignment of a long: 0x1002 is refused and 0x1004
    // accepted.
    const Case cases[] = {
        {0x1001, 0, 1, 0},          {0x1001, 1, 1, 0x01000000}, {0x1002, 1, 1, 0},
        {0x1002, 2, 1, 0x01000000}, {0x1002, 7, 1, 0x01000000}, {0x1004, 7, 1, 0},
        {0x1001, 1, 0, 0x01000000}, {0x1000, 2, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host.CPUR(c.address, c.size, c.units, buffer), c.code)
            << std::hex << c.address << " size " << c.size << " units " << c.units;
        EXPECT_EQ(host.CPUW(c.address, c.size, c.units, buffer), c.code);
        EXPECT_EQ(host.CPUF(c.address, c.size, c.units, buffer), c.code);
        EXPECT_EQ(host.CPURF(c.address, c.size, c.units, 0, 0), c.code);
    }
    // A null buffer is refused when there are units to read.
    EXPECT_EQ(host.CPUR(0x1000, 0, 4, nullptr), 0x01000000u);
    sim.log.clear();
    EXPECT_EQ(host.CPUR(0x1000, 2, 0, buffer), 0u);
    EXPECT_EQ(host.CPUF(0x1000, 2, 0, buffer), 0u);
    EXPECT_TRUE(sim.log.empty()) << "a count of 0 sends nothing";
}

TEST_F(EmulatorMemoryTest, FillGoesInPiecesWithOnePatternUnit)
{
    Start(5);
    const uint8_t pattern[2] = {0x12, 0x34};
    ASSERT_EQ(host.CPUF(0x200000, 1, 65537, pattern), 0u);
    const auto fills = sim.Sent(0x28D2);
    ASSERT_EQ(fills.size(), 2u);
    // The parameters are the size in byte 1, the count in bytes 2 to 5, the address in bytes 6 to
    // 9, then the pattern once, however many units are filled. The count here is 0x00010000; the
    // one unit left goes to 0x220000.
    EXPECT_EQ(fills[0]->params, (std::vector<uint8_t>{0, 1, 0, 1, 0, 0, 0, 0x20, 0, 0, 0x12, 0x34}));
    EXPECT_EQ(Be32(fills[1]->params, 2), 1u);
    EXPECT_EQ(Be32(fills[1]->params, 6), 0x200000u + 65536 * 2);
    EXPECT_EQ(sim.memory[0x200000 + 65536 * 2 + 1], 0x34);
}

TEST_F(EmulatorMemoryTest, ReadModifyFillSendsTheKeepMaskAndTheValueCutToTheUnit)
{
    Start(5);
    sim.memory[0x3000] = 0xA5;
    // The arguments end with value, then mask. The command carries the inverted mask, 0xF0, and
    // the value cut to the mask, 0x12 & 0x0F = 0x02, which gives (0xA5 & 0xF0) | 0x02 = 0xA2.
    ASSERT_EQ(host.CPURF(0x3000, 0, 1, 0x12, 0x0F), 0u);
    const auto sent = sim.Sent(0x28D3);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Be32(sent[0]->params, 10), 0xF0u) << "keep mask";
    EXPECT_EQ(Be32(sent[0]->params, 14), 0x02u) << "value";
    EXPECT_EQ(sim.memory[0x3000], 0xA2) << "the mask's bits take the value, the others keep";

    sim.memory[0x3004] = 0x11;
    sim.memory[0x3005] = 0x22;
    // As a word, most significant byte first, memory holds 0x1122. The upper byte is replaced and
    // the lower kept, giving 0xAB22.
    ASSERT_EQ(host.CPURF(0x3004, 1, 1, 0xABCD, 0xFF00), 0u);
    EXPECT_EQ(Be32(sim.Sent(0x28D3)[1]->params, 10), 0x00FFu);
    EXPECT_EQ(sim.memory[0x3004], 0xAB);
    EXPECT_EQ(sim.memory[0x3005], 0x22);
}

TEST_F(EmulatorMemoryTest, AFailingPieceEndsTheReadWithTheEmulatorsCode)
{
    Start(5);
    // A reply status of 0x0300 reaches the caller as 0x02000000.
    sim.faults[0x28D0].status = 0x0300;
    std::vector<uint8_t> buffer(16);
    EXPECT_EQ(host.CPUR(0x1000, 2, 4, buffer.data()), 0x02000000u);
}

}  // namespace
