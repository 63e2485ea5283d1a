#include "image/TextReader.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "image/FileReader.h"

namespace {

// Bytes of a word equal to a pattern byte: the lowest marked byte is exact,
// which is all a search for the first one needs.
constexpr u64 MatchingBytes(u64 word, u64 pattern)
{
    constexpr u64 ONES = 0x0101010101010101ull;
    constexpr u64 HIGHS = 0x8080808080808080ull;
    const u64 v = word ^ pattern;
    return (v - ONES) & ~v & HIGHS;
}

// The offset of the first carriage return or line feed in [from, size), or
// size; eight bytes per step.
u32 FindLineEnd(const u8* data, u32 from, u32 size)
{
    static_assert(std::endian::native == std::endian::little, "the word search reads bytes in little-endian order");
    constexpr u64 CRS = 0x0D0D0D0D0D0D0D0Dull;
    constexpr u64 LFS = 0x0A0A0A0A0A0A0A0Aull;
    u32 i = from;
    for (; size - i >= 8; i += 8) {
        u64 word;
        std::memcpy(&word, data + i, 8);
        const u64 hits = MatchingBytes(word, CRS) | MatchingBytes(word, LFS);
        if (hits != 0) return i + static_cast<u32>(std::countr_zero(hits) / 8);
    }
    while (i < size && data[i] != '\r' && data[i] != '\n') ++i;
    return i;
}

}  // namespace

TextReader::TextReader(const FileReader& reader) : TextReader(reader.GetBuffer(), reader.GetSize(), 1) {}

TextReader::TextReader(const void* bytes, u32 size) : TextReader(bytes, size, 1) {}

TextReader::TextReader(TextSource& source) : TextReader(nullptr, 0, 1)
{
    source_ = &source;
}

TextReader::TextReader(const void* bytes, u32 size, u32 firstLineNumber)
    : data_(static_cast<const u8*>(bytes)), size_(size), firstLine_(firstLineNumber)
{
    Reset();
}

void TextReader::Reset()
{
    position_ = 0;
    linesRead_ = 0;
    skip_ = 0;
    lineOpen_ = false;
}

bool TextReader::MoreText()
{
    while (position_ >= size_) {
        if (source_ == nullptr || !source_->NextPiece(data_, size_)) return false;
        position_ = 0;
    }
    return true;
}

void TextReader::PassLineEnd(u32 end)
{
    position_ = end;
    if (end < size_) {
        position_ = end + 1;
        if (data_[end] == '\r' && position_ < size_ && data_[position_] == '\n') ++position_;
    }
}

void TextReader::PassOpenLine()
{
    if (!lineOpen_) return;
    PassLineEnd(FindLineEnd(data_, position_, size_));
    lineOpen_ = false;
}

bool TextReader::NextLine(u32& start, u32& length, u32* lineNumber, u32 limit)
{
    if (lineNumber != nullptr) *lineNumber = linesRead_ + firstLine_;
    PassOpenLine();
    while (MoreText()) {
        start = position_;
        // At least one byte, which tells an empty line and the skip character.
        const u32 scanEnd = static_cast<u32>(std::min<u64>(size_, u64{start} + std::max<u32>(limit, 1)));
        const u32 end = FindLineEnd(data_, start, scanEnd);
        length = end - start;
        if (end == scanEnd && scanEnd < size_) {
            position_ = scanEnd;
            lineOpen_ = true;
        } else {
            PassLineEnd(end);
        }
        ++linesRead_;
        if (length != 0 && static_cast<char>(data_[start]) == skip_) {
            if (lineNumber != nullptr) *lineNumber = linesRead_ + firstLine_;
            PassOpenLine();
            continue;
        }
        return true;
    }
    return false;
}

bool TextReader::ReadLine(std::string& line, u32* lineNumber)
{
    u32 start = 0;
    u32 length = 0;
    if (!NextLine(start, length, lineNumber)) return false;
    line.assign(reinterpret_cast<const char*>(data_ + start), length);
    return true;
}

bool TextReader::ReadLine(char* buffer, u32 size, u32* lineNumber)
{
    u32 start = 0;
    u32 length = 0;
    // Only what the buffer takes is looked at now; the rest of a longer line
    // is passed over when the next line is asked for.
    if (!NextLine(start, length, lineNumber, size != 0 ? size - 1 : 0)) return false;
    if (size == 0) return true;
    u32 n = 0;
    while (n + 1 < size && n < length && data_[start + n] != 0) {
        buffer[n] = static_cast<char>(data_[start + n]);
        ++n;
    }
    buffer[n] = '\0';
    return true;
}

bool TextReader::ReadLine(std::string_view& line, u32* lineNumber)
{
    u32 start = 0;
    u32 length = 0;
    if (!NextLine(start, length, lineNumber)) return false;
    line = std::string_view(reinterpret_cast<const char*>(data_ + start), length);
    return true;
}
