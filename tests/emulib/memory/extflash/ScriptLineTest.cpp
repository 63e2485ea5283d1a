/*
 * Parses single script lines into a memory fill and into the upper-cased words the line was made
 * of. The first test compares the fill's range, access size, verify flag and pattern, or expects
 * no fill at all. The second looks at the word list, which ParseScriptLine resets and refills on
 * each call.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "memory/ExtFlashScript.h"

namespace {

struct Row {
    const char* line;
    bool runs;
    uint32_t start, end, size, verify;
    std::vector<uint8_t> pattern;
};

TEST(ScriptLineTest, LinesAndWhatTheyFill)
{
    // Numbers are hexadecimal without a prefix, and sizes 0, 1 and 2 stand for BYTE, WORD and
    // LONG. Size and verify may be left out, which gives bytes without verify. A value too long
    // for its size keeps its low digits: 1234 as BYTE is 0x34, and 123456789 as LONG is
    // 0x23456789.
    const Row rows[] = {
        {"mf 00000000 000000ff ff", true, 0, 0xFF, 0, 0, {0xFF}},
        {"MEMORY_FILL 1000 1003 12345678 LONG V", true, 0x1000, 0x1003, 2, 1, {0x12, 0x34, 0x56, 0x78}},
        {"\t  MF 10 11 abcd word n", true, 0x10, 0x11, 1, 0, {0xAB, 0xCD}},
        {"MF 10 10 1234 BYTE", true, 0x10, 0x10, 0, 0, {0x34}},
        {"MF 0 0 123456789 LONG", true, 0, 0, 2, 0, {0x23, 0x45, 0x67, 0x89}},
        {"MF 1 2 3 BYTE N extra words are dropped", true, 1, 2, 0, 0, {0x03}},
        {"MF 0x1000 0x1003 00", false, 0, 0, 0, 0, {}},
        {"MF 2000 1000 00", false, 0, 0, 0, 0, {}},
        {"MF 1000 1003", false, 0, 0, 0, 0, {}},
        {"MF 1000 1003 GG", false, 0, 0, 0, 0, {}},
        {"MF 1000 1003 00 SHORT", false, 0, 0, 0, 0, {}},
        {"MF 1000 1003 00 BYTE Y", false, 0, 0, 0, 0, {}},
        {"MFX 1000 1003 00", false, 0, 0, 0, 0, {}},
        {"MOVE 1000 1003 00", false, 0, 0, 0, 0, {}},
        {"! MF 1000 1003 00", false, 0, 0, 0, 0, {}},
        {"!MF 1000 1003 00", false, 0, 0, 0, 0, {}},
        {"", false, 0, 0, 0, 0, {}},
        {"   \t", false, 0, 0, 0, 0, {}},
    };
    for (const Row& row : rows) {
        ScriptWords words;
        const std::optional<ScriptFill> fill = ParseScriptLine(row.line, &words);
        // This has to stop the test on a mismatch, because the lines below dereference the
        // optional.
        ASSERT_EQ(fill.has_value(), row.runs) << row.line;
        if (!row.runs) {
            continue;
        }
        EXPECT_EQ(fill->start, row.start) << row.line;
        EXPECT_EQ(fill->end, row.end) << row.line;
        EXPECT_EQ(fill->accessSize, row.size) << row.line;
        EXPECT_EQ(fill->verify, row.verify) << row.line;
        // Only the first patternLength bytes of the pattern belong to the fill.
        EXPECT_EQ(std::vector<uint8_t>(fill->pattern, fill->pattern + fill->patternLength), row.pattern) << row.line;
    }
}

TEST(ScriptLineTest, WordsOfTheLineAreKeptUpToSix)
{
    // The line has eight words. The last two are dropped, so index 5 is the final valid one.
    ScriptWords words;
    ParseScriptLine("mf 1 2 3 byte v seven eight", &words);
    ASSERT_EQ(words.count, 6);
    EXPECT_STREQ(words.word[0], "MF");
    EXPECT_STREQ(words.word[5], "V");
    ParseScriptLine("! comment", &words);
    EXPECT_EQ(words.count, 0) << "reset for every line";
    // A word of 252 digits must be kept whole, even though it is far too long for an address.
    const std::string longest = "MF " + std::string(252, '1');
    ParseScriptLine(longest, &words);
    EXPECT_EQ(std::string(words.word[1]).size(), 252u);
}

}  // namespace
