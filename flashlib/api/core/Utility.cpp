/*
 * Collects the stateless helpers of the library: waits, conversion between numbers, bytes and
 * text, string handling, alignment arithmetic, byte order and path building. Waits go through the
 * replaceable time source, so a fake clock affects them too. The alignment helpers treat an end
 * address as inclusive, the last byte of a unit and not the one after it. Functions that write to
 * a raw pointer rely on the caller for enough room, except string_CopyTo, which takes the size.
 */
#include "api/core/Utility.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "api/core/AddressRange.h"
#include "api/core/TimeSource.h"

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string Lowered(std::string s)
{
    string_ToLower(s);
    return s;
}

}  // namespace

void Wait_us(u32 microseconds)
{
    if (microseconds != 0) GetTimeSource().SleepUs(microseconds);
}

void Wait_ms(u32 milliseconds)
{
    // Widening before the multiplication matters: 5,000,000 ms is 5,000,000,000 us, which no
    // longer fits in 32 bits.
    if (milliseconds != 0) GetTimeSource().SleepUs(static_cast<u64>(milliseconds) * 1000);
}

// Writes the low byteCount bytes as hex digits, highest byte first and without a terminator, and
// returns the sum of those bytes. For 0x1234 and 2 bytes it writes "1234" and returns 0x12 + 0x34
// = 0x46. A byte count outside 1 to 4 writes nothing and returns 0.
u32 UintToString(char* out, u32 value, u32 byteCount)
{
    if (byteCount < 1 || byteCount > 4) return 0;
    u32 sum = 0;
    for (u32 i = 0; i < byteCount; ++i) {
        u8 b = static_cast<u8>(value >> (8 * (byteCount - 1 - i)));
        out[2 * i] = kHexDigits[b >> 4];
        out[2 * i + 1] = kHexDigits[b & 0x0F];
        sum += b;
    }
    return sum;
}

// Unlike UintToString, the returned sum is kept to 8 bits: bytes 0xFF and 0x02 give 0x01. No
// terminator is written here either.
u32 ByteToString(char* out, const u8* bytes, u32 count)
{
    u8 sum = 0;
    for (u32 i = 0; i < count; ++i) {
        out[2 * i] = kHexDigits[bytes[i] >> 4];
        out[2 * i + 1] = kHexDigits[bytes[i] & 0x0F];
        sum = static_cast<u8>(sum + bytes[i]);
    }
    return sum;
}

// Returns the number of bytes decoded, so "0A1F" gives 2. Empty text, an odd length and a non-hex
// digit all return 0, and in the last case the bytes before the bad pair are already in out.
u32 str_ToBinary(const char* text, u8* out)
{
    size_t length = std::strlen(text);
    if (length % 2 != 0) return 0;
    for (size_t i = 0; i < length; i += 2) {
        int hi = HexValue(text[i]);
        int lo = HexValue(text[i + 1]);
        if (hi < 0 || lo < 0) return 0;
        out[i / 2] = static_cast<u8>(hi << 4 | lo);
    }
    return static_cast<u32>(length / 2);
}

std::string string_ToString(const u8* bytes, u32 count)
{
    std::string s(static_cast<size_t>(count) * 2, '\0');
    if (count != 0) ByteToString(s.data(), bytes, count);
    return s;
}

// Reads hexadecimal even without a 0x prefix, so "10" becomes 16. Parsing stops at the first
// character that does not fit, and value is left alone when no digit is found.
bool string_ToUint32(const std::string& text, u32& value)
{
    unsigned int v = 0;
    if (std::sscanf(text.c_str(), "%x", &v) != 1) return false;
    value = v;
    return true;
}

bool TryParseUInt(const char* text, u32* value)
{
    if (string_IsNullOrEmpty(text)) return false;
    u64 v = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + static_cast<u64>(*p - '0');
        // Checking after each digit keeps v small enough that the next multiplication by 10 cannot
        // overflow 64 bits.
        if (v > 0xFFFFFFFFull) return false;
    }
    if (value != nullptr) *value = static_cast<u32>(v);
    return true;
}

u32 hex_TrimRight(char* text)
{
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == 0x1A)) text[--n] = '\0';
    return static_cast<u32>(n);
}

// Changes ASCII letters only, independent of the locale, whereas the std::string versions follow
// the C locale.
void str_ToUpper(char* text)
{
    for (char* p = text; *p != '\0'; ++p) {
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    }
}

void string_ToUpper(std::string& text)
{
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

void string_ToLower(std::string& text)
{
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

void string_AddWithComma(std::string& list, const std::string& item)
{
    if (!list.empty()) list += ",";
    list += item;
}

std::string string_Join(const std::vector<std::string>& items)
{
    std::string joined;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i != 0) joined += ",";
        joined += items[i];
    }
    return joined;
}

// Cuts the text to size - 1 characters and terminates it: "ABCDE" into 4 bytes gives "ABC". With
// zeroFill the rest of the buffer is cleared as well, so no old bytes remain behind the
// terminator.
void string_CopyTo(const std::string& text, char* out, u32 size, bool zeroFill)
{
    if (size == 0) return;
    if (zeroFill) std::memset(out, 0, size);
    size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

bool string_IsNullOrEmpty(const char* text)
{
    return text == nullptr || *text == '\0';
}

// Here n limits the cuts, not the parts: "a,b,c" with n = 1 gives "a" and "b,c". Empty text gives
// one empty part, and an empty separator returns the text whole.
std::vector<std::string> string_SplitN(const std::string& text, const std::string& separator, u32 n)
{
    std::vector<std::string> parts;
    size_t from = 0;
    for (u32 i = 0; i < n && !separator.empty(); ++i) {
        size_t at = text.find(separator, from);
        if (at == std::string::npos) break;
        parts.push_back(text.substr(from, at - from));
        from = at + separator.size();
    }
    parts.push_back(text.substr(from));
    return parts;
}

std::vector<std::string> string_Split(const std::string& text, const std::string& separator)
{
    return string_SplitN(text, separator, 0xFFFFFFFF);
}

void string_Trim(std::string& text)
{
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    size_t last = text.find_last_not_of(" \t");
    text = text.substr(first, last - first + 1);
}

std::string string_Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list measure;
    // The measuring pass uses up its argument list, so it works on a copy and leaves args for the
    // pass that writes.
    va_copy(measure, args);
    int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text;
    if (length > 0) {
        std::vector<char> buffer(static_cast<size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        text.assign(buffer.data(), static_cast<size_t>(length));
    }
    va_end(args);
    return text;
}

bool string_Contains(const std::string& text, const std::string& part, bool ignoreCase)
{
    if (ignoreCase) return Lowered(text).find(Lowered(part)) != std::string::npos;
    return text.find(part) != std::string::npos;
}

bool string_StartsWith(const std::string& text, const std::string& prefix, bool ignoreCase)
{
    if (prefix.size() > text.size()) return false;
    if (ignoreCase) return Lowered(text).compare(0, prefix.size(), Lowered(prefix)) == 0;
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2. The result must fit in s32.
s32 Round(double x)
{
    return static_cast<s32>(std::floor(x + 0.5));
}

// RoundUp(10, 4) is 10 + 4 - 2 = 12. The rounded value must fit in 32 bits.
u32 RoundUp(u32 value, u32 unit)
{
    if (unit == 0 || value % unit == 0) return value;
    return value + unit - value % unit;
}

u32 AlignedStartAddress(u32 address, u32 unit)
{
    if (unit == 0) return address;
    return address - address % unit;
}

// Moves an inclusive end to the last byte of its unit: for 0x1005 and unit 0x100, next is 0x1006
// and the result is 0x1006 - 6 + 0x100 - 1 = 0x10FF. The 64-bit step lets 0xFFFFFFFF + 1 exist
// without wrapping, and a result beyond the address space is capped.
u32 AlignedEndAddress(u32 address, u32 unit)
{
    if (unit == 0) return address;
    u64 next = static_cast<u64>(address) + 1;
    if (next % unit == 0) return address;
    u64 end = next - next % unit + unit - 1;
    return end > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(end);
}

// A unit of 0 fails the check, although the rounding helpers above take it as no alignment.
bool CheckAlign(u64 value, u32 unit)
{
    return unit != 0 && value % unit == 0;
}

// Each range must begin on a unit boundary and end on the last byte of a unit: with unit 0x100,
// 0x1000 to 0x10FF passes and 0x1000 to 0x1100 does not. An empty list passes.
bool CheckAlign(const AddressRange& range, u32 unit)
{
    if (unit == 0) return false;
    for (const Address& a : range.GetList()) {
        if (a.start != AlignedStartAddress(a.start, unit) || a.end != AlignedEndAddress(a.end, unit)) return false;
    }
    return true;
}

bool CheckAlign(u32 start, u32 end, u32 unit)
{
    AddressRange range;
    range.AddTail(start, end);
    return CheckAlign(range, unit);
}

u32 ByteToDwordLE(const u8* b)
{
    // The casts come before the shifts because a byte promoted to int could be shifted into the
    // sign bit by 24.
    return static_cast<u32>(b[0]) | static_cast<u32>(b[1]) << 8 | static_cast<u32>(b[2]) << 16 |
           static_cast<u32>(b[3]) << 24;
}

u16 ByteToWordLE(const u8* b)
{
    return static_cast<u16>(b[0] | b[1] << 8);
}

void DwordToByteLE(u8* out, u32 value)
{
    for (int i = 0; i < 4; ++i) out[i] = static_cast<u8>(value >> (8 * i));
}

void WordToByteLE(u8* out, u16 value)
{
    out[0] = static_cast<u8>(value);
    out[1] = static_cast<u8>(value >> 8);
}

// Reverses each complete group of four in place; of 6 bytes, the last 2 stay as they are.
void SwapEndian4(u8* bytes, u32 length)
{
    for (u32 i = 0; i + 4 <= length; i += 4) {
        std::swap(bytes[i], bytes[i + 3]);
        std::swap(bytes[i + 1], bytes[i + 2]);
    }
}

std::string GetSignatureDeviceName(const u8* record, u8 length)
{
    char buffer[256] = {};
    // A u8 length is at most 255, so the zeroed 256-byte buffer keeps a terminator, and the name
    // ends at the first zero byte of the record.
    std::memcpy(buffer, record, length);
    std::string name(buffer);
    for (char& c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        if (!((u >= 0x20 && u <= 0x7E) || u == '\t')) c = '_';
    }
    string_Trim(name);
    return name;
}

std::string ConvertSizeString(u32 size)
{
    // M is used only for multiples of half a mebibyte, which one decimal shows exactly: 1572864
    // gives "1.5 M", while 1310720 falls through to "1280 K".
    if (size % 524288 == 0 && size >= 1048576) return string_Format("%.1f M", size / 1048576.0);
    if (size < 1024) return string_Format("%d", static_cast<int>(size));
    if (size % 1024 != 0) return string_Format("%.1f K", size / 1024.0);
    return string_Format("%d K", static_cast<int>(size / 1024));
}

// Accepts both slash kinds. A path without a separator comes back unchanged, not empty.
std::string RemoveLastPath(const std::string& path)
{
    size_t at = path.find_last_of("/\\");
    if (at == std::string::npos) return path;
    return path.substr(0, at);
}

std::string JoinPath(const std::string& a, const std::string& b)
{
    return a + "/" + b;
}

std::string CombinePath(const std::string& a, const std::string& b)
{
    return JoinPath(a, b);
}

std::string CombinePath(const std::vector<std::string>& parts)
{
    if (parts.empty()) return std::string();
    std::string path = parts[0];
    for (size_t i = 1; i < parts.size(); ++i) path = JoinPath(path, parts[i]);
    return path;
}

std::string CombinePath(const std::string& a, const std::string& b, const std::string& c)
{
    return CombinePath(std::vector<std::string>{a, b, c});
}

std::string GetErrorMessage(const std::string& prefix, const std::string& message)
{
    if (prefix.empty()) return message;
    return prefix + ": " + message;
}
