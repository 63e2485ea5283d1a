/*
 * Stores a select ID through the host and reads it back against the simulated emulator, checking
 * both the returned codes and the commands that reach the simulator's log. The second test also
 * changes the simulator's stateE and corruptSelectId between calls, so the order of its steps
 * matters.
 */
#include <cstring>
#include <string>

#include "emulib/exports/emucmd/EmuCmdFixture.h"

namespace {

class SelectIdExportTest : public EmuCmdSession {};

TEST_F(SelectIdExportTest, WrittenAsTheBlockAndReadBackAsLengthAndCharacters)
{
    Start(5);
    ASSERT_EQ(host.SetSELID(5, "BENCH"), 0u);
    EXPECT_EQ(sim.Words(), (std::vector<uint16_t>{0x2800, 0x28F2, 0x28D0}))
        << "a fresh information read, the store and its read-back";
    const std::vector<uint8_t>& stored = sim.Sent(0x28F2)[0]->params;
    ASSERT_EQ(stored.size(), 12u + 64u);
    // After the first 12 parameters come 64 bytes: the length 5, five characters and a zero make
    // 7, 0xFF fills up to 60, and four 0xAA end the block.
    std::vector<uint8_t> block{5, 'B', 'E', 'N', 'C', 'H', 0};
    block.resize(60, 0xFF);
    block.resize(64, 0xAA);
    EXPECT_EQ(std::vector<uint8_t>(stored.begin() + 12, stored.end()), block);

    uint32_t length = 0;
    char characters[32];
    std::memset(characters, '#', sizeof characters);
    ASSERT_EQ(host.GetSELID(&length, characters), 0u);
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(std::string(characters, 6), "BENCH#") << "no terminator";
}

TEST_F(SelectIdExportTest, LengthsAndEmulatorState)
{
    Start(5);
    const std::string id(32, 'x');
    EXPECT_EQ(host.SetSELID(0, id.c_str()), 0u);
    EXPECT_TRUE(sim.log.empty()) << "length 0 does nothing";
    EXPECT_EQ(host.SetSELID(32, id.c_str()), 0x01000000u);
    EXPECT_TRUE(sim.log.empty());
    EXPECT_EQ(host.SetSELID(31, id.c_str()), 0u) << "31 characters fit";

    sim.stateE = 1;
    // The 31-character store left its commands in the log; without the clear, the check for a lone
    // 0x2800 would fail.
    sim.log.clear();
    EXPECT_EQ(host.SetSELID(2, "AB"), 0x02000701u);
    EXPECT_EQ(sim.Words(), std::vector<uint16_t>{0x2800});

    sim.stateE = 0;
    sim.corruptSelectId = true;
    EXPECT_EQ(host.SetSELID(2, "AB"), 0x01010102u);
}

}  // namespace
