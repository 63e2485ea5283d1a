#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flashlib/image/TempFolder.h"
#include "image/FileChunkReader.h"
#include "image/FileReader.h"
#include "image/TextReader.h"

namespace {

struct Line {
    std::string text;
    u32 number;
    bool operator==(const Line&) const = default;
};

std::vector<Line> AllLines(TextReader reader)
{
    std::vector<Line> lines;
    std::string text;
    u32 number = 0;
    while (reader.ReadLine(text, &number)) lines.push_back({text, number});
    lines.push_back({"<end>", number});
    return lines;
}

// Read through pieces of every small size, a text splits into the same
// lines with the same numbers as when it is read whole: CR LF pairs that
// meet a piece's edge stay one line end, and lines longer than a piece
// widen it.
TEST(FileChunkReaderTest, PiecesGiveTheLinesOfTheWholeText)
{
    TempFolder dir;
    const std::string texts[] = {
        "ab\r\ncd\r\nef\r\n",
        "a\rb\r\rc\n\nd\r\n\r\ne",
        "one long line without an end " + std::string(40, 'x'),
        "\r\n\r\n\r\n\r",
        "",
    };
    for (const std::string& text : texts) {
        FileReader file;
        ASSERT_TRUE(file.Open(dir.Write("t.txt", text)));
        const auto expected = AllLines(TextReader(text.data(), static_cast<u32>(text.size())));
        for (u32 piece = 1; piece <= 9; ++piece) {
            FileChunkReader chunks(file, piece);
            EXPECT_EQ(AllLines(TextReader(chunks)), expected) << piece << ": " << text;
            EXPECT_FALSE(chunks.Failed());
        }
    }
}

TEST(FileChunkReaderTest, AReadErrorEndsThePiecesAndIsKept)
{
    TempFolder dir;
    FileReader file;
    ASSERT_TRUE(file.Open(dir.Write("t.txt", "line\n")));
    file.Close();
    FileChunkReader chunks(file);
    const u8* data = nullptr;
    u32 size = 0;
    EXPECT_FALSE(chunks.NextPiece(data, size));
    EXPECT_TRUE(chunks.Failed());
    EXPECT_NE(file.GetLastError(), "");
}

}  // namespace
