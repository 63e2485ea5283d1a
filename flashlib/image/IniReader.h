#pragma once

#include <map>
#include <string>
#include <vector>

#include "api/core/Types.h"
#include "api/core/noncopyable.h"
#include "image/Checksum.h"
#include "image/IniSectionKeys.h"
#include "image/TextReader.h"

class AbstractMAC;

// Reads an INI text in place. The first section query indexes the whole
// text; a section that appears more than once answers with its last
// occurrence. Each index pass restarts the CRC-32/MPEG-2 (and feeds the MAC,
// when one is assigned) over the lines it counts: every line outside the
// `Checksum` section, comments excluded, without line ends. The bytes must
// outlive the reader and every TextReader it hands out.
class IniReader : private noncopyable {
public:
    struct SectionIndex {
        const u8* start;
        u32 length;
        u32 firstLine;
    };

    explicit IniReader(const TextReader& text);
    virtual ~IniReader() = default;

    // Indexes the whole text again: the CRC and the MAC then cover all of it.
    void CreateIndex();
    // The caller has begun the MAC with its key and ends it after the pass.
    void AssignHMAC(AbstractMAC* mac) { mac_ = mac; }

    bool HasSection(const std::string& name);
    // Empty (first line number 0) for a missing section.
    TextReader GetSectionText(const std::string& name);
    // The header's line number, 0 for a missing section.
    u32 GetSectionLineNumber(const std::string& name);
    // The names of the sections that begin with the prefix, in name order.
    std::vector<std::string> GetSectionNames(const std::string& prefix);
    // Every line of the section decoded as Base64, appended in order. On a
    // line that does not decode: false, and GetLastLine is that line;
    // otherwise GetLastLine follows the section's last line.
    bool GetSectionBase64Lines(const std::string& name, std::vector<u8>& bytes);

    // Key searches look only at the named section and take the first line
    // whose text before its first "=" equals the key. Afterwards GetLastLine
    // is the key's line, or when it is missing the section's header line
    // (0 when the section is missing). The single forms write the default
    // when the key is missing or its value is bad. Each section's key lines
    // are indexed as lookups reach them, so a list of keys is read in time
    // that grows with the section, not with its square.
    bool ReadKey(const std::string& section, const std::string& key, const std::string& def, std::string& value);
    bool GetKeyLine(const std::string& section, const std::string& key, u32& line);
    bool ReadKey(const std::string& section, const std::string& key, std::vector<std::string>& values);
    bool ReadKeyInt(const std::string& section, const std::string& key, int def, int& value);
    bool ReadKeyInt(const std::string& section, const std::string& key, std::vector<int>& values);
    bool ReadKeyBool(const std::string& section, const std::string& key, bool def, bool& value);
    bool ReadKeyBool(const std::string& section, const std::string& key, std::vector<bool>& values);
    bool ReadKeyHex(const std::string& section, const std::string& key, u32 def, u32& value);
    bool ReadKeyHex(const std::string& section, const std::string& key, std::vector<u32>& values);
    bool ReadKeyByte(const std::string& section, const std::string& key, std::vector<u8>& bytes);
    bool ReadKeyBase64(const std::string& section, const std::string& key, std::vector<u8>& bytes);

    // True unless the `Checksum` key holds exactly one number that differs
    // from the CRC of the lines before it. The line is the key's line, or the
    // reader's last line when the key is missing.
    bool CompareChecksum(u32* line);

    u32 GetLastLine() const { return lastLine_; }
    // The CRC register of the last index pass.
    u32 GetCRC() const { return crc_.value; }

private:
    const SectionIndex* _GetSection(const std::string& name);
    void Count(std::string_view line);

    TextReader text_;
    std::map<std::string, SectionIndex> index_;
    std::map<std::string, IniSectionKeys, std::less<>> keys_;
    Sum_CRC32 crc_;
    AbstractMAC* mac_ = nullptr;
    u32 lastLine_ = 0;
    bool complete_ = false;
};
