/*
 * Checks how ParseModeEntry turns 16-bit words into steps, each either a wait in microseconds or a
 * pin action. Bits 11 to 13 of a word hold the unit of a wait, and a unit of zero makes the word
 * an action instead. Bad input shows in two ways: unknown action words vanish from the result,
 * while a bad number of words or a wait of count zero throws std::invalid_argument.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "link/ModeEntry.h"

namespace {

struct DecodeCase {
    u16 word;
    bool isWait;
    u32 waitUs;  // for waits
    u32 action;  // for actions
};

TEST(ModeEntryTest, DecodesWaitsAndActions)
{
    // Bits 4 to 10 hold the count: 0x1850 has unit bits 3 (10 us) and count 5, which gives 50 us.
    // Seven bits end at 127, the count in 0x3FF0.
    const DecodeCase cases[] = {
        {0x0810, true, 1, 0},               // unit 1 us, count 1
        {0x1850, true, 50, 0},              // unit 10 us, count 5
        {0x1010, true, 5, 0},               // unit 5 us
        {0x2010, true, 100, 0},             // unit 100 us
        {0x2810, true, 1000, 0},            // unit 1 ms
        {0x3010, true, 5000, 0},            // unit 5 ms
        {0x3FF0, true, 127 * 10000, 0},     // the longest wait
        {0xFFF5, true, 127 * 10000, 0},     // bits outside the count and unit are ignored in a wait word
        {0x4001, false, 0, MODE_ENTRY_MODE_PIN_LOW},
        {0x0001, false, 0, MODE_ENTRY_MODE_PIN_HIGH},
        {0x4008, false, 0, MODE_ENTRY_RESET_LOW},
        {0x0008, false, 0, MODE_ENTRY_RESET_HIGH},
        {0x4009, false, 0, MODE_ENTRY_BREAK_ON},
        {0x0009, false, 0, MODE_ENTRY_BREAK_OFF},
        {0x47F8, false, 0, MODE_ENTRY_RESET_LOW},  // count bits do not matter in an action word
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.word);
        const auto steps = ParseModeEntry(1, &c.word);
        ASSERT_EQ(steps.size(), 1u);
        EXPECT_EQ(steps[0].isWait, c.isWait);
        if (c.isWait) {
            EXPECT_EQ(steps[0].waitUs, c.waitUs);
        } else {
            EXPECT_EQ(steps[0].action, c.action);
        }
    }
}

TEST(ModeEntryTest, UnknownActionWordsAreSkippedInOrder)
{
    // Seven words give three steps: bit 15 makes 0x8008 and 0xC009 unknown, and 0x0002 and 0x0000
    // name no action.
    const u16 words[] = {0x8008, 0x4008, 0x0002, 0x1850, 0xC009, 0x0000, 0x0008};
    const auto steps = ParseModeEntry(7, words);
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].action, MODE_ENTRY_RESET_LOW);
    EXPECT_TRUE(steps[1].isWait);
    EXPECT_EQ(steps[1].waitUs, 50u);
    EXPECT_EQ(steps[2].action, MODE_ENTRY_RESET_HIGH);

    const u16 skipped[] = {0x8008, 0x0002};
    EXPECT_TRUE(ParseModeEntry(2, skipped).empty());
}

TEST(ModeEntryTest, RefusesBadCountsAndEmptyWaits)
{
    u16 words[200] = {};
    for (u16& w : words) w = 0x0008;

    // The array holds 200 words, so a count of 255 must be refused before the words are read.
    const struct {
        u8 count;
        const char* text;
    } counts[] = {{0, "size"}, {128, "size"}, {255, "size"}};
    for (const auto& c : counts) {
        try {
            ParseModeEntry(c.count, words);
            ADD_FAILURE() << "count " << int(c.count) << " accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
    EXPECT_EQ(ParseModeEntry(127, words).size(), 127u);

    // 0x0800 has a unit but count 0; the valid word before it does not save the parse.
    const u16 zeroCount[] = {0x0008, 0x0800};
    try {
        ParseModeEntry(2, zeroCount);
        ADD_FAILURE() << "wait of count 0 accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "KEEPCNT");
    }
}

}  // namespace
