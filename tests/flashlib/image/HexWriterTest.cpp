/*
 * Drives the Intel HEX and S-record writers into a temporary file and compares the text that comes
 * back with exact expected lines. Each test passes a lambda to Written, which builds the writer
 * over a TextWriter and a FileWriter, closes the file and returns its content. The cases aim at
 * the points where a run must be split or refused.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TempFolder.h"
#include "image/FileWriter.h"
#include "image/HexWriter.h"
#include "image/TextWriter.h"

namespace {

// Runs a writer into a file and returns the lines it wrote.
template <class Writer, class Body>
std::string Written(Body&& body, u8 recordLength = 16)
{
    TempFolder folder;
    FileWriter file;
    EXPECT_TRUE(file.Create(folder.Path("out"), false));
    TextWriter text(file);
    Writer writer(&text, nullptr, recordLength);
    body(writer);
    file.Close();
    return folder.Read("out");
}

std::vector<u8> Bytes(u32 n, u8 first = 0)
{
    std::vector<u8> b(n);
    for (u32 i = 0; i < n; ++i) b[i] = static_cast<u8>(first + i);
    return b;
}

TEST(IntelHexWriterTest, ExactLines)
{
    const std::vector<u8> two = {1, 2};
    EXPECT_EQ(Written<IntelHexWriter>([&](IntelHexWriter& w) {
                  EXPECT_TRUE(w.Begin("Created by QVL"));
                  EXPECT_TRUE(w.WriteData(0x1000, two.data(), 2));
                  // A write of no bytes leaves no trace: although 0x1000A lies in the next 64 KiB,
                  // no type 04 record for it appears below.
                  EXPECT_TRUE(w.WriteData(0x1000A, two.data(), 0));
                  EXPECT_TRUE(w.End());
              }),
              ":020000040000FA\r\n:021000000102EB\r\n:00000001FF\r\n");
}

TEST(IntelHexWriterTest, RecordsNeverCrossA64KiBBoundary)
{
    const std::vector<u8> data = Bytes(16, 0xA0);
    const std::string lines = Written<IntelHexWriter>([&](IntelHexWriter& w) {
        w.Begin("");
        // Eight bytes fit up to 0xFFFF, so the run splits there even though the record length of
        // 16 would allow one record; the rest restarts at offset 0000 under upper address 0001.
        EXPECT_TRUE(w.WriteData(0x0000FFF8, data.data(), 16));
        // The next run in the same 64 KiB needs no new type 04 record.
        EXPECT_TRUE(w.WriteData(0x00010100, data.data(), 1));
        w.End();
    });
    EXPECT_EQ(lines,
              ":020000040000FA\r\n"
              ":08FFF800A0A1A2A3A4A5A6A7E5\r\n"
              ":020000040001F9\r\n"
              ":08000000A8A9AAABACADAEAF9C\r\n"
              ":01010000A05E\r\n"
              ":00000001FF\r\n");
}

TEST(IntelHexWriterTest, BlockEndingAtTheTopOfTheSpace)
{
    const std::vector<u8> data = Bytes(0x20);
    const std::string lines = Written<IntelHexWriter>([&](IntelHexWriter& w) {
        w.Begin("");
        // 0xFFFFFFE0 + 0x20 is 2^32, which wraps to 0 in a u32, so an end address computed that
        // way would lie below the start.
        EXPECT_TRUE(w.WriteData(0xFFFFFFE0, data.data(), 0x20));
        w.End();
    });
    EXPECT_EQ(lines,
              ":02000004FFFFFC\r\n"
              ":10FFE000000102030405060708090A0B0C0D0E0F99\r\n"
              ":10FFF000101112131415161718191A1B1C1D1E1F89\r\n"
              ":00000001FF\r\n");
}

TEST(SRecWriterTest, ExactLines)
{
    const std::vector<u8> two = {1, 2};
    EXPECT_EQ(Written<SRecWriter>([&](SRecWriter& w) {
                  EXPECT_TRUE(w.Begin("abc"));
                  EXPECT_TRUE(w.WriteData(0x1000, two.data(), 2));
                  EXPECT_TRUE(w.End());
              }),
              "S0060000616263D3\r\nS307000010000102E5\r\nS70500000000FA\r\n");
}

TEST(SRecWriterTest, RunsSplitIntoRecordLengthPieces)
{
    const std::vector<u8> data = Bytes(40);
    // 40 bytes give pieces of 16, 16 and 8. The count byte covers address, data and checksum: 4 +
    // 16 + 1 = 0x15, and 4 + 8 + 1 = 0x0D for the last.
    const std::string lines = Written<SRecWriter>([&](SRecWriter& w) { EXPECT_TRUE(w.WriteData(0x10, data.data(), 40)); });
    EXPECT_EQ(lines,
              "S31500000010000102030405060708090A0B0C0D0E0F62\r\n"
              "S31500000020101112131415161718191A1B1C1D1E1F52\r\n"
              "S30D000000302021222324252627A6\r\n");
}

TEST(SRecWriterTest, OverlongHeaderOrRecordIsRefused)
{
    const std::string lines = Written<SRecWriter>([&](SRecWriter& w) {
        // An S0 count byte covers 2 address bytes, the text and the checksum, so 252 characters
        // give 255, the largest value one byte can hold.
        EXPECT_TRUE(w.Begin(std::string(252, 'x')));
        EXPECT_FALSE(w.Begin(std::string(253, 'x')));
    });
    EXPECT_EQ(lines.size(), 2 + 2 + 2 * 255 + 2u);  // one S0 line of count 255
    const std::vector<u8> data = Bytes(255);
    // With 251 data bytes the S3 count would be 4 + 251 + 1 = 256, one too many.
    Written<SRecWriter>([&](SRecWriter& w) { EXPECT_FALSE(w.WriteData(0, data.data(), 255)); }, 251);
    Written<IntelHexWriter>([&](IntelHexWriter& w) { EXPECT_FALSE(w.WriteData(0, data.data(), 1)); }, 0);
}

}  // namespace
