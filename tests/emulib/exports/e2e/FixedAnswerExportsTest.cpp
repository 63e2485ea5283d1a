/*
 * Runs host calls in an open session and checks both what they return and what they send to the
 * emulator. The simulator's log is the witness for the traffic: it has to be empty when a test
 * body starts, and it stays empty across calls that answer from the library alone. The last case
 * makes no log check and instead reads the library's exported data through raw pointers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "emulib/exports/e2e/RunFixture.h"

namespace {

using FixedAnswerExportsTest = RunSession;

// Exports this emulator keeps only for the host's sake: each answers at once,
// fills its result as the host expects, and sends nothing to the emulator.
TEST_F(FixedAnswerExportsTest, AnswerWithoutTraffic)
{
    uint8_t bytes[64] = {};
    QMX_VERIFYERR_DATA verify{};
    QMXORV_FOVR_DATA ranges{};
    // Neither 0 nor 1, so a write of either value by the update call would show.
    int32_t updated = 7;
    const std::pair<const char*, std::function<uint32_t()>> calls[] = {
        {"SetFMCD", [&] { return host.SetFMCD(); }},
        {"SetMSTSM", [&] { return host.SetMSTSM(); }},
        {"GetMSTSM", [&] { return host.GetMSTSM(); }},
        {"SetMCUD", [&] { return host.SetMCUD(); }},
        {"GetMCUD", [&] { return host.GetMCUD(); }},
        {"SetSSST", [&] { return host.SetSSST(); }},
        {"SetSSEN", [&] { return host.SetSSEN(); }},
        {"IDCODE", [&] { return host.IDCODE(bytes); }},
        {"MOVE", [&] { return host.MOVE(kRam, kRam + 15, kRam + 0x100, 0, 0, &verify); }},
        {"WTRLOAD", [&] { return host.WTRLOAD(0, sizeof bytes, bytes); }},
        {"SetFOVR", [&] { return host.SetFOVR(&ranges); }},
        {"SetFCLR", [&] { return host.SetFCLR(bytes); }},
        {"GetFCLR", [&] { return host.GetFCLR(bytes); }},
        {"first-version BfwEmlUpdate", [&] { return host.DurraBfwEmlUpdate("none.ini", &updated); }},
    };
    // EXPECT lets the remaining calls run after one fails; the log is checked once after the loop,
    // so traffic found there is not tied to a name.
    for (const auto& [name, call] : calls) {
        EXPECT_EQ(call(), 0u) << name;
    }
    EXPECT_TRUE(sim.log.empty());
    EXPECT_EQ(updated, 7) << "nothing was updated";

    // The byte at kRam matches the pattern under a full mask, yet the search must report notFound
    // = 1: the result does not depend on target memory.
    sim.target[kRam] = 0x11;
    QMX_COMPERR_DATA compare{};
    ASSERT_EQ(host.MCMP(kRam, kRam + 15, kRam + 0x100, 0, 16, &compare), 0u);
    EXPECT_EQ(compare.different, 1u);
    QMX_SEARCH_DATA search{};
    const uint8_t pattern[1] = {0x11}, mask[1] = {0xFF};
    ASSERT_EQ(host.MSER(kRam, kRam + 15, 0, 0, 0, 0, 1, pattern, mask, &search), 0u);
    EXPECT_EQ(search.notFound, 1u);
    EXPECT_TRUE(sim.log.empty());
}

TEST_F(FixedAnswerExportsTest, FlashMemoryControlRecordReadsAsKept)
{
    // The nonzero filler shows which bytes were written, and the 84 bytes beyond 516 keep a small
    // overrun inside the buffer.
    std::vector<uint8_t> record(600, 0xEE);
    ASSERT_EQ(host.GetFMCD(record.data()), 0u);
    EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.begin() + 516), std::vector<uint8_t>(516, 0));
    EXPECT_EQ(record[516], 0xEE) << "516 bytes and no more";
    EXPECT_EQ(host.GetFMCD(nullptr), 0x01000000u);
}

TEST_F(FixedAnswerExportsTest, HotPlugStartIsOneCommand)
{
    ASSERT_EQ(host.SetHotPlug(), 0u);
    EXPECT_EQ(sim.Words(), std::vector<uint16_t>{0x280E});
    // Set only after the first call has passed, so the same command now fails and the error must
    // reach the caller.
    sim.faults[0x280E].status = 0x0301;
    EXPECT_NE(host.SetHotPlug(), 0u);
}

// The host reads the exported data directly: the instruction table the
// lookup decodes with, and the download lists, empty outside a download.
TEST_F(FixedAnswerExportsTest, ExportedDataAgreeWithTheLibrary)
{
    const auto* table = static_cast<const uint32_t(*)[8]>(host.instTable);
    size_t row = 0;
    while (table[row][0] != 0x02000000) {
        // The increment comes before the check, so row 595 is the last one read and a missing
        // entry ends the test.
        ASSERT_LT(++row, 596u);
    }
    // 0x02 is the top byte of the row's first word, 0x02000000, so the lookup should report that
    // row's length.
    sim.target[kRam] = 0x02;
    QMXORV_INST_DATA inst{};
    ASSERT_EQ(host.INSTCODE(kRam, &inst), 0u);
    EXPECT_EQ(inst.length, table[row][2]);
    EXPECT_EQ(table[595][0], 0xFFFFFFFFu) << "the rows after the known ones are end marks";

    void* none = nullptr;
    EXPECT_EQ(std::memcmp(host.extRamDownloads, &none, sizeof none), 0);
    EXPECT_EQ(std::memcmp(host.mramDownloads, &none, sizeof none), 0);
    EXPECT_EQ(*host.userRomCache, nullptr);
    EXPECT_EQ(*host.dataRomCache, nullptr);
    EXPECT_EQ(*host.userBootRomCache, nullptr);
}

}  // namespace
