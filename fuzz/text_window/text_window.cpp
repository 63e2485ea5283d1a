// Text read from a file through the bounded window of FileChunkReader, and
// through the buffer form of ReadLine, against the whole text read by the
// string form: cut to the limit that the first input byte chooses, the same
// lines with the same numbers.
#include <string>
#include <vector>

#include "fuzz/common/FuzzSupport.h"
#include "image/FileChunkReader.h"
#include "image/FileReader.h"
#include "image/TextReader.h"

namespace {

struct Line {
    std::string text;
    u32 number;
    bool operator==(const Line&) const = default;
};

// Every line of the reader, cut to the limit, and the last line number.
std::vector<Line> LinesCut(TextReader reader, u32 limit)
{
    std::vector<Line> lines;
    std::string line;
    u32 number = 0;
    while (reader.ReadLine(line, &number)) lines.push_back({line.substr(0, limit), number});
    lines.push_back({"", number});
    return lines;
}

// The buffer form stops at a zero byte; the others keep it.
std::vector<Line> BufferLines(const u8* text, u32 size, u32 limit)
{
    TextReader reader(text, size);
    std::vector<Line> lines;
    std::vector<char> buffer(limit + 1);
    u32 number = 0;
    while (reader.ReadLine(buffer.data(), limit + 1, &number)) lines.push_back({buffer.data(), number});
    lines.push_back({"", number});
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    if (size == 0) return 0;
    const u32 limit = 1 + data[0] % 64;
    const u8* text = data + 1;
    const u32 length = static_cast<u32>(size - 1);
    const std::vector<Line> whole = LinesCut(TextReader(text, length), limit);

    fuzz::ScratchFile file("text_window");
    file.Write(text, length);
    FileReader reader;
    FUZZ_CHECK(reader.Open(file.Path()));
    FileChunkReader window(reader, limit, 1);
    FUZZ_CHECK(LinesCut(TextReader(window), limit) == whole);
    FUZZ_CHECK(!window.Failed());

    std::vector<Line> zeroCut = whole;
    for (Line& line : zeroCut) line.text = line.text.substr(0, line.text.find('\0'));
    FUZZ_CHECK(BufferLines(text, length, limit) == zeroCut);
    return 0;
}
