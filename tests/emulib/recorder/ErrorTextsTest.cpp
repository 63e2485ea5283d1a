/*
 * Checks the table of error texts, both as raw rows and through KtwErr_LookupText. One test walks
 * the rows for duplicate codes, empty texts and lengths. Outside Windows, another writes a whole
 * column to a temporary file, has iconv convert it and compares selected lines with the expected
 * UTF-8. Line number and row index must agree for that, so the line count is checked before
 * anything is indexed. The lookup test covers codes, the fallback and the language argument.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "recorder/ErrorTexts.h"

using namespace recorder;

namespace {

// The returned string is built up to the terminator, so the lookup has to end its text with a zero
// within kErrTextChars.
std::u16string Text(uint32_t code, uint8_t language)
{
    char16_t text[kErrTextChars];
    KtwErr_LookupText(code, language, text);
    return text;
}

#ifndef _WIN32
// The texts of one column, converted by iconv from UTF-16LE, one per line.
// The Windows build has no iconv to run: its DLL test writes the texts for
// iconv beside the program.
std::vector<std::string> ThroughIconv(bool japanese)
{
    // The process id keeps test programs running at the same time out of each other's folder. Both
    // columns use the same name in turn, which works because the folder is removed before
    // returning.
    const auto dir = std::filesystem::temp_directory_path() / ("ktw_texts_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        // The inner block closes the stream, so all bytes are in the file before iconv opens it.
        std::ofstream out(dir / "in", std::ios::binary);
        for (const KtwErrorTextRow& row : KtwErrorTextTable) {
            std::u16string line = japanese ? row.japanese : row.english;
            line += u'\n';
            for (char16_t c : line) {
                // Writes the low byte first whatever the host's byte order, to match the UTF-16LE
                // named in the command. For example, U+2212 becomes 12 22.
                out.put(char(c & 0xFF)).put(char(c >> 8));
            }
        }
    }
    const std::string command = "iconv -f UTF-16LE -t UTF-8 " + (dir / "in").string() + " > " + (dir / "out").string();
    // iconv exits with a non-zero status on input it can't convert, such as half a surrogate pair,
    // so this line is the actual validity check.
    EXPECT_EQ(std::system(command.c_str()), 0) << (japanese ? "Japanese" : "English");
    std::ifstream in(dir / "out");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    std::filesystem::remove_all(dir);
    return lines;
}

// Gives kErrorTextRows when the code has no row, so a caller must compare with that before using
// the result as an index.
size_t RowOf(uint32_t code)
{
    for (size_t i = 0; i < kErrorTextRows; ++i) {
        if (KtwErrorTextTable[i].code == code) {
            return i;
        }
    }
    return kErrorTextRows;
}
#endif

}  // namespace

TEST(ErrorTexts, TheTableHasOneRowPerCodeAndEndsWithTheEndRow)
{
    std::set<uint32_t> codes;
    for (const KtwErrorTextRow& row : KtwErrorTextTable) {
        // insert() reports false in second when the code is already in the set, so a duplicate is
        // named by its code.
        EXPECT_TRUE(codes.insert(row.code).second) << std::hex << row.code;
        EXPECT_FALSE(std::u16string(row.english).empty());
        EXPECT_FALSE(std::u16string(row.japanese).empty());
        // Strictly less, because the terminating zero needs the last place in a buffer of
        // kErrTextChars.
        EXPECT_LT(std::u16string(row.english).size(), kErrTextChars);
        EXPECT_LT(std::u16string(row.japanese).size(), kErrTextChars);
    }
    // The table's size is pinned, so adding or removing a row means changing this number too.
    EXPECT_EQ(codes.size(), 211u);
    EXPECT_EQ(KtwErrorTextTable[kErrorTextRows - 1].code, 0x0FFFFFFFu);
}

#ifndef _WIN32
TEST(ErrorTexts, EveryTextIsValidUtf16AndRowsReadAsWritten)
{
    const std::vector<std::string> english = ThroughIconv(false);
    const std::vector<std::string> japanese = ThroughIconv(true);
    // Stops the test here, since the lines are indexed by row below. Equal counts also show that
    // no text contains a line feed, which would shift the rows after it.
    ASSERT_EQ(english.size(), kErrorTextRows);
    ASSERT_EQ(japanese.size(), kErrorTextRows);
    // Texts are compared exactly, including the double space in 0x00040515 and the trailing space
    // in 0x0F000000. The bytes E2 88 92 are U+2212, not the ASCII hyphen.
    const std::pair<uint32_t, std::string> rows[] = {
        {0x00000000, "Completed."},
        {0x00000001, "\xE2\x88\x92"},
        {0x00040541, "(Warning message)The work RAM is already being used for another purpose."},
        {0x1003011C, "The emulator is recovered since a communication error occurred due to switching of the clock "
                     "source while memory is being accessed or other reasons."},
        {0x0F000000, "A communication error occurred while communicating with the emulator (KTWERR_COM). Disconnect "
                     "the debugger and reconnect the USB cable. Then turn the emulator on again to restart the "
                     "debugger. "},
        {0x00030408, "Software breakpoints cannot be set in the internal ROM area while debugging \"a program that "
                     "involves rewriting of the internal flash memory.\""},
        {0x00040515, "The specified function cannot be used simultaneously with another  facility because it is an "
                     "exclusive facility."},
        {0x0FFFFFFF, "No message error has occurred."},
    };
    for (const auto& [code, text] : rows) {
        ASSERT_LT(RowOf(code), kErrorTextRows) << std::hex << code;
        EXPECT_EQ(english[RowOf(code)], text) << std::hex << code;
    }
    // The minus sign is the same in both columns.
    EXPECT_EQ(japanese[RowOf(0x00000001)], "\xE2\x88\x92");
}
#endif

TEST(ErrorTexts, LookupWalksTheUnsortedRowsAndFallsBackToTheEndRow)
{
    EXPECT_EQ(Text(0x00050003, 0), u"The corresponding section is not found in external files for the emulator. "
                                   u"Reinstall the debugger.");
    // A code without a row gets the text of the last row, 0x0FFFFFFF.
    EXPECT_EQ(Text(0x12345678, 0), u"No message error has occurred.");
    // Languages 1 and 0x11 select the same text, and 0 selects a different one.
    EXPECT_EQ(Text(0x00040002, 1), Text(0x00040002, 0x11));
    EXPECT_NE(Text(0x00040002, 1), Text(0x00040002, 0));
}
