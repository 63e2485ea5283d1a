/*
 * Converts between bytes and Base64 text, with ALPHABET serving both directions: the encoder
 * indexes it and DECODE is its inverse, built at compile time. The pointer versions do the work
 * within a caller's buffer and report failure by returning false. The container versions size
 * their output so that the pointer versions have enough room, then trim it to the real length.
 */
#include "image/Base64.h"

#include <array>

namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Both marks are negative, so neither can be mistaken for a decoded value of 0 to 63.
constexpr s32 INVALID = -1;
constexpr s32 SKIP = -2;

constexpr std::array<s32, 128> MakeDecodeTable()
{
    std::array<s32, 128> t{};
    t.fill(INVALID);
    for (s32 i = 0; i < 64; ++i) t[static_cast<u8>(ALPHABET[i])] = i;
    for (char c : {'\t', '\n', '\r', ' ', '='}) t[static_cast<u8>(c)] = SKIP;
    return t;
}

constexpr std::array<s32, 128> DECODE = MakeDecodeTable();

} // namespace

bool BinaryToString_Base64(const u8* bytes, u64 length, char* text, u64 capacity)
{
    u64 at = 0;
    auto put = [&](char c) {
        if (at >= capacity) return false;
        text[at++] = c;
        return true;
    };
    // Three bytes make four characters. A short last group is filled with zero bits and marked
    // with "=": the single byte 0x4D gives group 0x4D0000, indexes 19 and 16, and so "TQ==".
    for (u64 i = 0; i < length; i += 3) {
        const u64 left = length - i;
        const u32 group = (u32(bytes[i]) << 16) | (left > 1 ? u32(bytes[i + 1]) << 8 : 0) | (left > 2 ? bytes[i + 2] : 0);
        if (!put(ALPHABET[group >> 18]) || !put(ALPHABET[(group >> 12) & 63]) ||
            !put(left > 1 ? ALPHABET[(group >> 6) & 63] : '=') || !put(left > 2 ? ALPHABET[group & 63] : '='))
            return false;
    }
    return put('\0');
}

void BinaryToString_Base64(const std::vector<u8>& bytes, std::string& text)
{
    // Each started group of three takes four characters, so 4 bytes give 6 / 3 * 4 = 8. The extra
    // character is room for the terminator, without which the call would fail; the last resize
    // removes it.
    const u64 size = (bytes.size() + 2) / 3 * 4;
    text.assign(size + 1, '\0');
    BinaryToString_Base64(bytes.data(), bytes.size(), text.data(), text.size());
    text.resize(size);
}

bool StringToBinary_Base64(const char* text, u8* bytes, u64& length)
{
    const u64 capacity = length;
    u64 at = 0;
    u32 bits = 0;
    u32 pending = 0;
    for (; *text; ++text) {
        // Looked up by its low seven bits, so a byte above 0x7F stands for
        // the character it holds there.
        const s32 value = DECODE[static_cast<u8>(*text) & 0x7F];
        if (value == SKIP) continue;
        if (value == INVALID) {
            length = 0;
            return false;
        }
        // For "TQ" the values 19 and 16 give pending 1232 with 12 bits. Shifting out the 4 spare
        // bits leaves 77, which is 0x4D, and the mask keeps just those spare bits for the next
        // byte.
        pending = (pending << 6) | static_cast<u32>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            if (at >= capacity) return false;
            bytes[at++] = static_cast<u8>(pending >> bits);
            pending &= (1u << bits) - 1;
        }
    }
    if (bits > 0 && at >= capacity) return false;
    length = at;
    return true;
}

bool StringToBinary_Base64(const std::string& text, std::vector<u8>& bytes)
{
    // A text of n characters decodes to at most 6n/8 bytes, so n bytes also cover the spare byte
    // wanted for an unfinished group. An invalid character sets the length to 0 and so empties the
    // vector.
    bytes.resize(text.size());
    u64 length = bytes.size();
    const bool ok = StringToBinary_Base64(text.c_str(), bytes.data(), length);
    bytes.resize(length);
    return ok;
}
