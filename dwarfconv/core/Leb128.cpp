#include "core/Leb128.h"

namespace dwc {

namespace {

// The number's first payload groups, up to the one that holds bit 31 (the
// groups after it hold no bit kept), and how many bits they hold; count:
// the number's bytes, 0 when it runs past.
uint64_t readGroups(const ByteCursor& cursor, int32_t& count, int& bits)
{
    const uint8_t* bytes = cursor.data() + cursor.position();
    const int32_t available = cursor.remaining();
    uint64_t value = 0;
    bits = 0;
    for (count = 0; count < available;) {
        const uint8_t byte = bytes[count++];
        if (bits < 32) {
            value |= uint64_t(byte & 0x7F) << bits;
            bits += 7;
        }
        if (!(byte & 0x80)) return value;
    }
    count = 0;
    return 0;
}

}  // namespace

uint32_t readUleb128Any(ByteCursor& cursor)
{
    int32_t count = 0;
    int bits = 0;
    const uint64_t value = readGroups(cursor, count, bits);
    if (count == 0) {
        cursor.markOverrun();
        return 0;
    }
    cursor.skip(count);
    return uint32_t(value);
}

int32_t readSleb128(ByteCursor& cursor)
{
    int32_t count = 0;
    int bits = 0;
    uint64_t value = readGroups(cursor, count, bits);
    if (count == 0) {
        cursor.markOverrun();
        return 0;
    }
    cursor.skip(count);
    // The sign is the last group's bit 6; a number of 32 bits or more has
    // its low 32 bits already.
    if (bits < 32 && (value >> (bits - 1) & 1)) value |= ~uint64_t(0) << bits;
    return int32_t(uint32_t(value));
}

void appendSleb128(std::vector<uint8_t>& out, int32_t value)
{
    int64_t v = value;
    for (;;) {
        const uint8_t byte = uint8_t(v & 0x7F);
        v >>= 7;
        const bool done = (v == 0 && !(byte & 0x40)) || (v == -1 && (byte & 0x40));
        out.push_back(done ? byte : uint8_t(byte | 0x80));
        if (done) return;
    }
}

}  // namespace dwc
