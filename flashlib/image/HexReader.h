#pragma once

#include <string>
#include <string_view>

#include "api/core/Types.h"
#include "image/TextReader.h"

// Turns Intel HEX or S-record text into address-and-data records, one line
// per call. Lines are decoded where they lie in the text, never copied.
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

    // Lines are read as through a buffer of this size: longer ones are cut
    // to LINE_SIZE - 1 bytes.
    static constexpr u32 LINE_SIZE = 1024;

protected:
    static constexpr const char* CHECKSUM_ERROR = "Checksum Error";
    static constexpr const char* OFFSET_ERROR = "Exceeds 32-bit address by offset setting";

    // The start of every ReadRecord: the next line that is not blank into
    // line_, with the outputs set for a refusal of it. false when the text
    // ended; ok then says whether an end record came before.
    bool OpenRecord(u32& length, u32& lineNumber, bool& ok);
    // Decodes the hexadecimal digits of line_ from `first` on into bytes_:
    // the byte count, or 0 for an odd count, a non-digit or no digits. sum
    // receives the 8-bit sum of the bytes.
    u32 DecodeLine(u32 first, u8& sum);

    TextReader text_;
    std::string errorText_;
    // The current line: at most LINE_SIZE - 1 bytes, cut at a zero byte,
    // trailing blanks removed.
    std::string_view line_;
    u8 bytes_[LINE_SIZE / 2];
    bool endSeen_ = false;
};

class IntelHexReader : public AbstractHexReader {
public:
    IntelHexReader(const TextReader& text, u32 offset) : AbstractHexReader(text), offset_(offset) {}
    bool ReadRecord(u32& address, u8* data, u32 capacity, u32& length, u32& lineNumber, bool& ok) override;

private:
    bool _CheckLine(u32 count, u8 sum);

    u32 extendedBase_ = 0;
    u32 offset_;
};

class SRecReader : public AbstractHexReader {
public:
    SRecReader(const TextReader& text, u32 offset) : AbstractHexReader(text), offset_(offset) {}
    bool ReadRecord(u32& address, u8* data, u32 capacity, u32& length, u32& lineNumber, bool& ok) override;

private:
    bool _CheckLine(u32 count, u8 sum);

    u32 offset_;
};
