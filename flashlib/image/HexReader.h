#pragma once

#include <string>

#include "api/core/Types.h"
#include "image/TextReader.h"

// Turns Intel HEX or S-record text into address-and-data records, one line
// per call.
class AbstractHexReader {
public:
    explicit AbstractHexReader(const TextReader& text) : text_(text) {}
    virtual ~AbstractHexReader() = default;

    // true: one line was consumed; length is the number of data bytes
    // delivered at address (0 for a line without data).
    // false with ok: the text ended after an end record.
    // false without ok: the line `lineNumber` was refused; GetErrorText may
    // say why.
    virtual bool ReadRecord(u32& address, u8* data, u32 capacity, u32& length, u32& lineNumber, bool& ok) = 0;

    const std::string& GetErrorText() const { return errorText_; }

protected:
    static constexpr u32 LINE_SIZE = 1024;
    static constexpr const char* CHECKSUM_ERROR = "Checksum Error";
    static constexpr const char* OFFSET_ERROR = "Exceeds 32-bit address by offset setting";

    // The next line that is not empty once trailing blanks are removed, into
    // line_; false at the end of the text.
    bool NextLine(u32& lineNumber);

    TextReader text_;
    std::string errorText_;
    char line_[LINE_SIZE];
    u8 bytes_[LINE_SIZE / 2];
};

class IntelHexReader : public AbstractHexReader {
public:
    IntelHexReader(const TextReader& text, u32 offset) : AbstractHexReader(text), offset_(offset) {}
    bool ReadRecord(u32& address, u8* data, u32 capacity, u32& length, u32& lineNumber, bool& ok) override;

private:
    bool _CheckLine(u32 count);

    u32 extendedBase_ = 0;
    bool endSeen_ = false;
    u32 offset_;
};

class SRecReader : public AbstractHexReader {
public:
    SRecReader(const TextReader& text, u32 offset) : AbstractHexReader(text), offset_(offset) {}
    bool ReadRecord(u32& address, u8* data, u32 capacity, u32& length, u32& lineNumber, bool& ok) override;

private:
    bool _CheckLine(u32 count);

    bool endSeen_ = false;
    u32 offset_;
};
