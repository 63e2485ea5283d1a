#pragma once

#include <string>

#include "api/core/Types.h"

class IniWriter;
class TextWriter;

// Turns runs of consecutive bytes into Intel HEX or S-record lines. Used as
// Begin once, WriteData once per run in ascending address order, End once.
// The sinks are not owned; the INI writer, when set, takes the lines so that
// they enter its checksum.
class AbstractHexWriter {
public:
    AbstractHexWriter(TextWriter* text, IniWriter* ini, u8 recordLength)
        : text_(text), ini_(ini), recordLength_(recordLength)
    {
    }
    virtual ~AbstractHexWriter() = default;

    virtual bool Begin(const std::string& header) = 0;
    virtual bool WriteData(u32 address, const u8* bytes, u32 length) = 0;
    virtual bool End() = 0;
    // A run handed over in pieces keeps the records of one WriteData when
    // every piece but the last ends where one of those records ends. The
    // longest such first piece of at most `limit` bytes (a multiple of
    // 64 KiB) of a run of `left` bytes at `address`; here the records are
    // counted from the run's start.
    virtual u64 PieceLength(u32 address, u64 left, u64 limit) const;

protected:
    // Writes ":" or "S<type>" followed by the bytes as upper-case hex digits.
    bool WriteLine(const char* lead, const u8* bytes, u32 count);

    TextWriter* text_;
    IniWriter* ini_;
    u8 recordLength_;

private:
    std::string line_;
};

class IntelHexWriter : public AbstractHexWriter {
public:
    using AbstractHexWriter::AbstractHexWriter;
    bool Begin(const std::string& header) override;
    bool WriteData(u32 address, const u8* bytes, u32 length) override;
    bool End() override;
    // Records also end at every 64 KiB boundary, and a piece ends on one.
    u64 PieceLength(u32 address, u64 left, u64 limit) const override;

private:
    bool _WriteRecord(u8 type, u16 address, const u8* data, u8 length);
    bool _Write00(u16 address, const u8* data, u8 length) { return _WriteRecord(0x00, address, data, length); }
    bool _Write01() { return _WriteRecord(0x01, 0, nullptr, 0); }
    bool _Write04(u32 upper);

    // No masked address has this value, so the first data always begins
    // with an extended linear address record.
    static constexpr u32 NO_UPPER = 0xFFFF;
    u32 upperAddress_ = NO_UPPER;
};

class SRecWriter : public AbstractHexWriter {
public:
    using AbstractHexWriter::AbstractHexWriter;
    bool Begin(const std::string& header) override;
    bool WriteData(u32 address, const u8* bytes, u32 length) override;
    bool End() override;

private:
    bool _WriteRecord(u8 type, u32 width, u32 address, const u8* data, u32 length);
    bool _WriteS0(const std::string& header);
    bool _WriteS3(u32 address, const u8* data, u32 length) { return _WriteRecord(3, 4, address, data, length); }
    bool _WriteS7() { return _WriteRecord(7, 4, 0, nullptr, 0); }
};
