#pragma once

#include <string>
#include <string_view>

#include "api/core/Types.h"

class FileReader;

// Splits bytes it does not own into lines; CR LF, a lone CR and a lone LF
// each end a line.
class TextReader {
public:
    explicit TextReader(const FileReader& reader);
    TextReader(const void* bytes, u32 size);
    TextReader(const void* bytes, u32 size, u32 firstLineNumber);
    virtual ~TextReader() = default;

    void Reset();
    // A line whose first byte equals the skip character is passed over.
    void SetSkipCharacter(char c) { skip_ = c; }
    // The line number receives the number of the line delivered, or after
    // the last line the number that would follow it.
    bool ReadLine(std::string& line, u32* lineNumber);
    // Copies at most size - 1 bytes of the line (the rest is lost), up to a
    // zero byte, always terminated; size is at least 1.
    bool ReadLine(char* buffer, u32 size, u32* lineNumber);
    // The line in place, valid as long as the bytes are.
    bool ReadLine(std::string_view& line, u32* lineNumber);

    const u8* GetData() const { return data_; }
    u32 GetSize() const { return size_; }
    u32 GetFirstLineNumber() const { return firstLine_; }
    // Offset of the next line.
    u32 GetPosition() const { return position_; }

private:
    // Finds the next line that is not skipped: its start and length.
    bool NextLine(u32& start, u32& length, u32* lineNumber);

    const u8* data_;
    u32 size_;
    u32 position_ = 0;
    u32 linesRead_ = 0;
    u32 firstLine_;
    char skip_ = 0;
};
