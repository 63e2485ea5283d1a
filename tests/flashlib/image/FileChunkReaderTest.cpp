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

// Lines cut to a limit, as a reader with a buffer of limit + 1 bytes sees them.
std::vector<Line> CutTo(std::vector<Line> lines, u32 limit)
{
    for (Line& line : lines) {
        if (line.text != "<end>") line.text = line.text.substr(0, limit);
    }
    return lines;
}

// Read through windows of every small size, a text splits into the same
// lines with the same numbers as when it is read whole, once both are cut to
// the limit: CR LF pairs that meet a window's edge stay one line end, and
// the rest of a line longer than the window, its line end among it, is
// passed over.
TEST(FileChunkReaderTest, PiecesGiveTheLinesOfTheWholeTextCutToTheLimit)
{
    TempFolder dir;
    const std::string texts[] = {
        "ab\r\ncd\r\nef\r\n",
        "a\rb\r\rc\n\nd\r\n\r\ne",
        "one long line without an end " + std::string(40, 'x'),
        "long\r\nlonger line\r\nlongest line of all\r\r\nx\n",
        std::string("\r\x03\t\xf5\n\n\r\0zz\r", 11),  // a line of the limit and one more byte
        "\r\n\r\n\r\n\r",
        "",
    };
    for (const std::string& text : texts) {
        FileReader file;
        ASSERT_TRUE(file.Open(dir.Write("t.txt", text)));
        const auto whole = AllLines(TextReader(text.data(), static_cast<u32>(text.size())));
        for (u32 limit = 1; limit <= 12; ++limit) {
            FileChunkReader chunks(file, limit, 1);
            EXPECT_EQ(CutTo(AllLines(TextReader(chunks)), limit), CutTo(whole, limit)) << limit << ": " << text;
            EXPECT_FALSE(chunks.Failed());
        }
        FileChunkReader roomy(file, 1023);
        EXPECT_EQ(AllLines(TextReader(roomy)), whole) << text;
    }
}

TEST(FileChunkReaderTest, AReadErrorEndsThePiecesAndIsKept)
{
    TempFolder dir;
    FileReader file;
    ASSERT_TRUE(file.Open(dir.Write("t.txt", "line\n")));
    file.Close();
    FileChunkReader chunks(file, 1023);
    const u8* data = nullptr;
    u32 size = 0;
    EXPECT_FALSE(chunks.NextPiece(data, size));
    EXPECT_TRUE(chunks.Failed());
    EXPECT_NE(file.GetLastError(), "");
}

}  // namespace
