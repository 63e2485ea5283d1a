#pragma once

#include <string>
#include <vector>

#include "api/core/Types.h"
#include "api/core/noncopyable.h"
#include "image/Checksum.h"

class AbstractMAC;
class TextWriter;

// Writes an INI text line by line while it keeps the CRC-32/MPEG-2 (and,
// when given one, the MAC) of everything written, and closes it with the
// `Checksum` section. Each write returns the result of the line write (true
// for a key that is skipped); with writer exceptions enabled a failure
// throws out of it instead.
class IniWriter : private noncopyable {
public:
    explicit IniWriter(TextWriter& writer);
    virtual ~IniWriter() = default;

    void StartChecksum();
    // The caller has begun the MAC with its key.
    void StartHMAC(AbstractMAC* mac) { mac_ = mac; }
    // Whether an empty byte string or list still writes "key=".
    void EnableBlankOutput(bool on) { blankOutput_ = on; }

    bool WriteLine(const std::string& text);
    bool WriteSection(const std::string& name);
    bool WriteKey(const std::string& key, const std::string& value, bool skipIfEmpty);
    bool WriteKeyInt(const std::string& key, int value);
    bool WriteKeyBool(const std::string& key, bool value);
    bool WriteKeyHex(const std::string& key, u32 value);
    bool WriteKeyByte(const std::string& key, const std::vector<u8>& bytes);
    // The bytes as one Base64 value.
    bool WriteKeyBase64(const std::string& key, const std::vector<u8>& bytes);
    bool WriteKey(const std::string& key, const std::vector<std::string>& values);
    bool WriteKeyInt(const std::string& key, const std::vector<int>& values);
    bool WriteKeyBool(const std::string& key, const std::vector<bool>& values);
    bool WriteKeyHex(const std::string& key, const std::vector<u32>& values);
    // The bytes as Base64 lines of 76 characters (57 bytes), the last one
    // shorter; no bytes give no lines.
    bool WriteBase64Lines(const std::vector<u8>& bytes);
    // The closing section; nothing of it enters the MAC.
    bool OutputChecksum();

private:
    // An empty value follows the blank-output rule.
    bool WriteValue(const std::string& key, bool empty, const std::string& value);

    bool blankOutput_ = true;
    TextWriter* writer_;
    Sum_CRC32 crc_;
    AbstractMAC* mac_ = nullptr;
};
