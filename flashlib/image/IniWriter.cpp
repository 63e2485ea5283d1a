/*
 * Writes INI text line by line while keeping a running CRC and an optional MAC. Sections, keys and
 * Base64 blocks all pass through WriteLine, so both sums cover exactly the text handed to the
 * writer, without line ends. List and byte values go through WriteValue, which decides what
 * happens to empty ones. OutputChecksum belongs at the end, since its value covers the lines
 * written before it.
 */
#include "image/IniWriter.h"

#include <algorithm>

#include "api/core/Utility.h"
#include "image/Base64.h"
#include "image/Crypto.h"
#include "image/TextWriter.h"

namespace {

std::string HexText(u32 value)
{
    return string_Format("0x%08X", value);
}

const char* BoolText(bool value)
{
    return value ? "TRUE" : "FALSE";
}

template <class T, class Format>
std::string Joined(const std::vector<T>& values, Format format)
{
    std::string text;
    for (const T& v : values) string_AddWithComma(text, format(v));
    return text;
}

}  // namespace

IniWriter::IniWriter(TextWriter& writer) : writer_(&writer)
{
    crc_.Initialize();
}

void IniWriter::StartChecksum()
{
    crc_.Initialize();
}

bool IniWriter::WriteLine(const std::string& text)
{
    // The sums take the line before the writer does, so a line whose write fails has been counted
    // too.
    crc_.Calc(reinterpret_cast<const u8*>(text.data()), text.size());
    if (mac_ != nullptr) mac_->Calc(reinterpret_cast<const u8*>(text.data()), text.size());
    return writer_->WriteLine(text);
}

bool IniWriter::WriteSection(const std::string& name)
{
    return WriteLine("[" + name + "]");
}

bool IniWriter::WriteKey(const std::string& key, const std::string& value, bool skipIfEmpty)
{
    if (skipIfEmpty && value.empty()) return true;
    return WriteLine(key + "=" + value);
}

bool IniWriter::WriteKeyInt(const std::string& key, int value)
{
    return WriteKey(key, string_Format("%d", value), false);
}

bool IniWriter::WriteKeyBool(const std::string& key, bool value)
{
    return WriteKey(key, BoolText(value), false);
}

bool IniWriter::WriteKeyHex(const std::string& key, u32 value)
{
    return WriteKey(key, HexText(value), false);
}

bool IniWriter::WriteValue(const std::string& key, bool empty, const std::string& value)
{
    // Leaving out an empty value counts as success; with blankOutput_ set the key is written
    // anyway.
    if (empty && !blankOutput_) return true;
    return WriteKey(key, value, false);
}

bool IniWriter::WriteKeyByte(const std::string& key, const std::vector<u8>& bytes)
{
    return WriteValue(key, bytes.empty(), string_ToString(bytes.data(), static_cast<u32>(bytes.size())));
}

bool IniWriter::WriteKeyBase64(const std::string& key, const std::vector<u8>& bytes)
{
    std::string text;
    BinaryToString_Base64(bytes, text);
    return WriteValue(key, bytes.empty(), text);
}

bool IniWriter::WriteBase64Lines(const std::vector<u8>& bytes)
{
    // 57 bytes encode to 57 / 3 * 4 = 76 characters, which fit in text with a terminator. As 57
    // divides by 3, only the last piece can need padding: 130 bytes go out as 57, 57 and 16.
    constexpr size_t kPiece = 57;
    char text[80];
    for (size_t at = 0; at < bytes.size(); at += kPiece) {
        size_t n = std::min(kPiece, bytes.size() - at);
        BinaryToString_Base64(bytes.data() + at, n, text, sizeof text);
        if (!WriteLine(text)) return false;
    }
    return true;
}

bool IniWriter::WriteKey(const std::string& key, const std::vector<std::string>& values)
{
    return WriteValue(key, values.empty(), Joined(values, [](const std::string& v) { return v; }));
}

bool IniWriter::WriteKeyInt(const std::string& key, const std::vector<int>& values)
{
    return WriteValue(key, values.empty(), Joined(values, [](int v) { return string_Format("%d", v); }));
}

bool IniWriter::WriteKeyBool(const std::string& key, const std::vector<bool>& values)
{
    std::string text;
    for (bool v : values) string_AddWithComma(text, BoolText(v));
    return WriteValue(key, values.empty(), text);
}

bool IniWriter::WriteKeyHex(const std::string& key, const std::vector<u32>& values)
{
    return WriteValue(key, values.empty(), Joined(values, HexText));
}

bool IniWriter::OutputChecksum()
{
    // Taken first, because WriteLine adds the section header below to crc_ as well.
    u32 value = crc_.value;
    // Keeps the Checksum section out of the MAC, as IniReader does when it counts lines. Lines
    // written later reach no MAC until one is assigned again.
    mac_ = nullptr;
    if (!WriteSection("Checksum")) return false;
    return WriteKeyHex("Checksum", value);
}
