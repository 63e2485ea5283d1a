#include "image/TextReader.h"


#include "image/FileReader.h"

TextReader::TextReader(const FileReader& reader) : TextReader(reader.GetBuffer(), reader.GetSize(), 1) {}

TextReader::TextReader(const void* bytes, u32 size) : TextReader(bytes, size, 1) {}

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
}

bool TextReader::NextLine(u32& start, u32& length, u32* lineNumber)
{
    if (lineNumber != nullptr) *lineNumber = linesRead_ + firstLine_;
    while (position_ < size_) {
        start = position_;
        u32 end = start;
        while (end < size_ && data_[end] != '\r' && data_[end] != '\n') ++end;
        length = end - start;
        position_ = end;
        if (end < size_) {
            position_ = end + 1;
            if (data_[end] == '\r' && position_ < size_ && data_[position_] == '\n') ++position_;
        }
        ++linesRead_;
        if (length != 0 && static_cast<char>(data_[start]) == skip_) {
            if (lineNumber != nullptr) *lineNumber = linesRead_ + firstLine_;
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
    if (!NextLine(start, length, lineNumber)) return false;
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
