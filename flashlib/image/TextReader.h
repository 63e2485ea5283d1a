#pragma once

#include <string>
#include <string_view>

#include "api/core/Types.h"

class FileReader;

// Hands out a text piece by piece. Every piece but the last ends with a line
// end, and never with a CR whose LF would open the next piece.
class TextSource {
public:
    virtual ~TextSource() = default;
    // The next piece, valid until the following call; false at the end.
    virtual bool NextPiece(const u8*& data, u32& size) = 0;
};

// Splits bytes it does not own into lines; CR LF, a lone CR and a lone LF
// each end a line.
class TextReader {
public:
    explicit TextReader(const FileReader& reader);
    // Lines from the pieces of the source, which must outlive the reader;
    // lines are numbered from 1 and GetPosition is an offset in the piece.
    explicit TextReader(TextSource& source);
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
    // zero byte, always terminated; size is at least 1. The rest of a longer
    // line is not looked at until the next line is read.
    bool ReadLine(char* buffer, u32 size, u32* lineNumber);
    // The line in place, valid as long as the bytes are.
    bool ReadLine(std::string_view& line, u32* lineNumber);

    const u8* GetData() const { return data_; }
    u32 GetSize() const { return size_; }
    u32 GetFirstLineNumber() const { return firstLine_; }
    // Offset of the next line, after a read of a whole line.
    u32 GetPosition() const { return position_; }

private:
    // Whether text is left, taking the source's next piece once the current
    // one is done.
    bool MoreText();
    // Finds the next line that is not skipped: its start and length, the
    // line end searched for within `limit` bytes only; a line that goes on
    // stays open and its rest is passed over by the next call.
    bool NextLine(u32& start, u32& length, u32* lineNumber, u32 limit = 0xFFFFFFFF);
    // Moves past the line end at or after `end`: CR LF, a lone CR or LF.
    void PassLineEnd(u32 end);
    void PassOpenLine();

    const u8* data_;
    u32 size_;
    TextSource* source_ = nullptr;
    u32 position_ = 0;
    u32 linesRead_ = 0;
    u32 firstLine_;
    char skip_ = 0;
    bool lineOpen_ = false;
};
