#include "image/HexReader.h"

#include <array>
#include <cstring>

namespace {

// The value of each hexadecimal digit of either case; 0xF0 marks every other
// character, so OR-ing the values of a line tells whether all were digits.
constexpr u8 NOT_A_DIGIT = 0xF0;

constexpr std::array<u8, 256> MakeDigitTable()
{
    std::array<u8, 256> t{};
    for (auto& v : t) v = NOT_A_DIGIT;
    for (u32 c = '0'; c <= '9'; ++c) t[c] = static_cast<u8>(c - '0');
    for (u32 c = 'A'; c <= 'F'; ++c) t[c] = static_cast<u8>(c - 'A' + 10);
    for (u32 c = 'a'; c <= 'f'; ++c) t[c] = static_cast<u8>(c - 'a' + 10);
    return t;
}

constexpr std::array<u8, 256> DIGIT = MakeDigitTable();

bool IsTrailingBlank(char c)
{
    return c == ' ' || c == '\t' || c == 0x1A;
}

}  // namespace

bool AbstractHexReader::OpenRecord(u32& length, u32& lineNumber, bool& ok)
{
    errorText_.clear();
    ok = true;
    std::string_view line;
    for (;;) {
        if (!text_.ReadLine(line, &lineNumber)) {
            ok = endSeen_;
            return false;
        }
        // A line is read as if through a LINE_SIZE buffer: longer lines are
        // cut, and a zero byte ends it.
        line = line.substr(0, LINE_SIZE - 1);
        const void* zero = std::memchr(line.data(), 0, line.size());
        if (zero != nullptr) line = line.substr(0, static_cast<const char*>(zero) - line.data());
        while (!line.empty() && IsTrailingBlank(line.back())) line.remove_suffix(1);
        if (!line.empty()) break;
    }
    line_ = line;
    length = 0;
    ok = false;
    return true;
}

u32 AbstractHexReader::DecodeLine(u32 first, u8& sum)
{
    if (first > line_.size()) return 0;
    const u32 digits = static_cast<u32>(line_.size()) - first;
    if (digits == 0 || digits % 2 != 0) return 0;
    const u8* text = reinterpret_cast<const u8*>(line_.data()) + first;
    const u32 count = digits / 2;
    u8 flags = 0;
    u8 total = 0;
    for (u32 i = 0; i < count; ++i) {
        const u8 hi = DIGIT[text[2 * i]];
        const u8 lo = DIGIT[text[2 * i + 1]];
        flags |= hi | lo;
        const u8 byte = static_cast<u8>(hi << 4 | lo);
        bytes_[i] = byte;
        total = static_cast<u8>(total + byte);
    }
    if ((flags & NOT_A_DIGIT) != 0) return 0;
    sum = total;
    return count;
}
