/*
 * Looks up sections and typed key values in an INI text. The first query runs CreateIndex, which
 * notes where each section's body lies and, in the same pass, feeds the counted lines to the CRC
 * and the MAC, so a MAC has to be assigned before that pass. The typed key readers all go through
 * the string form of ReadKey, which keeps one key lookup per section and leaves the line for
 * GetLastLine in lastLine_. The numeric and boolean list forms split at commas and give up the
 * whole list at the first bad item.
 */
#include "image/IniReader.h"

#include <cstdio>

#include "api/core/Utility.h"
#include "image/Base64.h"
#include "image/Crypto.h"

namespace {

const std::string kChecksumSection = "Checksum";

bool IsHeader(std::string_view line)
{
    // The length is tested first because front and back need a non-empty view. "[]" passes and
    // names a section with an empty name.
    return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

// Splits at every "," and trims each item of spaces and tabs.
std::vector<std::string> TrimmedItems(const std::string& value)
{
    std::vector<std::string> items = string_Split(value, ",");
    for (std::string& item : items) string_Trim(item);
    return items;
}

bool ParseInt(const std::string& text, int& value)
{
    // Only the start of the text has to be a number: "12abc" gives 12. Without one, value is left
    // unwritten and the callers supply their own fallback.
    return std::sscanf(text.c_str(), "%d", &value) == 1;
}

}  // namespace

IniReader::IniReader(const TextReader& text) : text_(text)
{
    crc_.Initialize();
}

void IniReader::Count(std::string_view line)
{
    // Both sums take the same bytes in the same order, so converting the line ends of a text
    // changes neither.
    crc_.Calc(reinterpret_cast<const u8*>(line.data()), line.size());
    if (mac_ != nullptr) mac_->Calc(reinterpret_cast<const u8*>(line.data()), line.size());
}

void IniReader::CreateIndex()
{
    // Cached lookups are dropped so that the next key search builds them from the sections this
    // pass records.
    keys_.clear();
    text_.Reset();
    text_.SetSkipCharacter(';');
    crc_.Initialize();
    const u8* data = text_.GetData();
    bool haveCurrent = false;
    bool inChecksum = false;
    std::string currentName;
    SectionIndex current{};
    std::string_view line;
    u32 number = 0;
    while (text_.ReadLine(line, &number)) {
        // Comment lines before a header belong to the section above it.
        u32 lineStart = static_cast<u32>(reinterpret_cast<const u8*>(line.data()) - data);
        if (!IsHeader(line)) {
            // Lines above the first header are counted too, though they belong to no section and
            // no key search reaches them.
            if (!inChecksum) Count(line);
            continue;
        }
        if (haveCurrent) {
            // The body ends at the first byte of the next header: one that starts at offset 4 with
            // the next header at 8 has length 4.
            current.length = lineStart - static_cast<u32>(current.start - data);
            index_[currentName] = current;
        }
        haveCurrent = true;
        currentName.assign(line.substr(1, line.size() - 2));
        current.start = data + text_.GetPosition();
        current.firstLine = number + 1;
        // The flag is set before the count below, so the Checksum header stays out of the sums
        // along with its body. A later header of another name turns counting on again.
        inChecksum = currentName == kChecksumSection;
        if (!inChecksum) Count(line);
    }
    // No header follows the last section, so the loop never stores it; its body runs to the end of
    // the text.
    if (haveCurrent) {
        current.length = text_.GetSize() - static_cast<u32>(current.start - data);
        index_[currentName] = current;
    }
    complete_ = true;
}

const IniReader::SectionIndex* IniReader::_GetSection(const std::string& name)
{
    // A section may appear more than once and the later one answers, so only
    // a pass over the whole text can tell which occurrence that is.
    if (!complete_) CreateIndex();
    auto it = index_.find(name);
    return it == index_.end() ? nullptr : &it->second;
}

bool IniReader::HasSection(const std::string& name)
{
    return _GetSection(name) != nullptr;
}

TextReader IniReader::GetSectionText(const std::string& name)
{
    const SectionIndex* s = _GetSection(name);
    // Passing firstLine makes the section's reader number its lines as in the whole text, so error
    // lines need no conversion.
    TextReader reader = s == nullptr ? TextReader(nullptr, 0, 0) : TextReader(s->start, s->length, s->firstLine);
    reader.SetSkipCharacter(';');
    return reader;
}

u32 IniReader::GetSectionLineNumber(const std::string& name)
{
    const SectionIndex* s = _GetSection(name);
    return s == nullptr ? 0 : s->firstLine - 1;
}

std::vector<std::string> IniReader::GetSectionNames(const std::string& prefix)
{
    if (!complete_) CreateIndex();
    std::vector<std::string> names;
    // The map is sorted, so names sharing a prefix lie side by side from lower_bound on and the
    // first mismatch ends the search. An empty prefix returns every section.
    for (auto it = index_.lower_bound(prefix); it != index_.end() && it->first.starts_with(prefix); ++it)
        names.push_back(it->first);
    return names;
}

bool IniReader::GetSectionBase64Lines(const std::string& name, std::vector<u8>& bytes)
{
    bytes.clear();
    TextReader lines = GetSectionText(name);
    std::string_view line;
    std::string text;
    u32 number = 0;
    while (lines.ReadLine(line, &number)) {
        // Decoded straight into the output: a line never yields more bytes
        // than it has characters.
        text.assign(line);
        size_t used = bytes.size();
        bytes.resize(used + text.size() + 1);
        // Goes in as the room available and comes back as the decoded count, to which the output
        // is then trimmed.
        u64 length = text.size() + 1;
        if (!StringToBinary_Base64(text.c_str(), bytes.data() + used, length)) {
            // Removes only the room made for the bad line; the bytes of the lines before it stay
            // in the output.
            bytes.resize(used);
            lastLine_ = number;
            return false;
        }
        bytes.resize(used + static_cast<size_t>(length));
    }
    lastLine_ = number;
    return true;
}

bool IniReader::ReadKey(const std::string& section, const std::string& key, const std::string& def,
                        std::string& value)
{
    const SectionIndex* s = _GetSection(section);
    lastLine_ = s == nullptr ? 0 : s->firstLine - 1;
    if (s != nullptr) {
        auto keys = keys_.find(section);
        // Built on the first search in a section and then kept, so a later key continues from the
        // lines already read.
        if (keys == keys_.end()) keys = keys_.emplace(section, IniSectionKeys(GetSectionText(section))).first;
        if (const std::optional<IniSectionKeys::KeyLine> found = keys->second.Find(key)) {
            value.assign(found->value);
            lastLine_ = found->line;
            return true;
        }
    }
    value = def;
    return false;
}

bool IniReader::GetKeyLine(const std::string& section, const std::string& key, u32& line)
{
    std::string value;
    bool found = ReadKey(section, key, std::string(), value);
    line = lastLine_;
    return found;
}

bool IniReader::ReadKey(const std::string& section, const std::string& key, std::vector<std::string>& values)
{
    values.clear();
    std::string value;
    if (!ReadKey(section, key, std::string(), value)) return false;
    // An empty value gives an empty list and still counts as found. Items are not trimmed here,
    // unlike in the numeric and boolean lists.
    if (!value.empty()) values = string_Split(value, ",");
    return true;
}

bool IniReader::ReadKeyInt(const std::string& section, const std::string& key, int def, int& value)
{
    std::string text;
    // A missing key and a bad number both end in the default; after a bad number GetLastLine still
    // points at the key's line.
    if (ReadKey(section, key, std::string(), text) && ParseInt(text, value)) return true;
    value = def;
    return false;
}

bool IniReader::ReadKeyInt(const std::string& section, const std::string& key, std::vector<int>& values)
{
    values.clear();
    std::string text;
    if (!ReadKey(section, key, std::string(), text)) return false;
    for (const std::string& item : TrimmedItems(text)) {
        int v = 0;
        // One bad item voids the list: "1,x,3" returns false with values empty, not holding the 1.
        if (!ParseInt(item, v)) {
            values.clear();
            return false;
        }
        values.push_back(v);
    }
    return true;
}

bool IniReader::ReadKeyBool(const std::string& section, const std::string& key, bool def, bool& value)
{
    std::vector<bool> values;
    // The whole list has to parse even though only its first item is used, so "TRUE,maybe" yields
    // the default.
    if (ReadKeyBool(section, key, values) && !values.empty()) {
        value = values.front();
        return true;
    }
    value = def;
    return false;
}

bool IniReader::ReadKeyBool(const std::string& section, const std::string& key, std::vector<bool>& values)
{
    values.clear();
    std::string text;
    if (!ReadKey(section, key, std::string(), text)) return false;
    for (const std::string& item : TrimmedItems(text)) {
        // The match is exact and in upper case; "true" is refused.
        if (item != "TRUE" && item != "FALSE") {
            values.clear();
            return false;
        }
        values.push_back(item == "TRUE");
    }
    return true;
}

bool IniReader::ReadKeyHex(const std::string& section, const std::string& key, u32 def, u32& value)
{
    std::vector<u32> values;
    // As in the boolean form, a later item that fails to convert also costs the first one and
    // gives the default.
    if (ReadKeyHex(section, key, values) && !values.empty()) {
        value = values.front();
        return true;
    }
    value = def;
    return false;
}

bool IniReader::ReadKeyHex(const std::string& section, const std::string& key, std::vector<u32>& values)
{
    values.clear();
    std::string text;
    if (!ReadKey(section, key, std::string(), text)) return false;
    for (const std::string& item : TrimmedItems(text)) {
        u32 v = 0;
        if (!string_ToUint32(item, v)) {
            values.clear();
            return false;
        }
        values.push_back(v);
    }
    return true;
}

bool IniReader::ReadKeyByte(const std::string& section, const std::string& key, std::vector<u8>& bytes)
{
    bytes.clear();
    std::string text;
    if (!ReadKey(section, key, std::string(), text)) return false;
    string_Trim(text);
    if (text.empty()) return true;
    // Room for one byte per two characters and one more: 7 characters get 4 bytes.
    std::vector<u8> decoded(text.size() / 2 + 1);
    u32 count = str_ToBinary(text.c_str(), decoded.data());
    // Empty text has already returned true, so a count of zero here means the text was refused.
    // bytes is assigned only after this test and stays empty on failure.
    if (count == 0) return false;
    decoded.resize(count);
    bytes = std::move(decoded);
    return true;
}

bool IniReader::ReadKeyBase64(const std::string& section, const std::string& key, std::vector<u8>& bytes)
{
    bytes.clear();
    std::string text;
    if (!ReadKey(section, key, std::string(), text)) return false;
    string_Trim(text);
    if (text.empty()) return true;
    return StringToBinary_Base64(text, bytes);
}

bool IniReader::CompareChecksum(u32* line)
{
    u32 keyLine = 0;
    // This search also makes sure the index pass has run, without which crc_.value would not yet
    // cover the text.
    bool found = GetKeyLine(kChecksumSection, kChecksumSection, keyLine);
    if (line != nullptr) *line = keyLine;
    if (!found) return true;
    std::vector<u32> values;
    // The result can be ignored: a failed parse leaves values empty, which the size test below
    // treats as no code.
    ReadKeyHex(kChecksumSection, kChecksumSection, values);
    // Only a single number is a code to test; anything else is no code.
    if (values.size() != 1) return true;
    return values.front() == crc_.value;
}
