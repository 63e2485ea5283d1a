#include "core/Leb128.h"

namespace dwc {

namespace {

// The value bits and the last byte of one encoding.
uint32_t readBits(ByteCursor& cursor, int& shift, uint8_t& last)
{
    uint32_t value = 0;
    shift = 0;
    do {
        last = cursor.read8();
        if (cursor.overrun()) return value;
        if (shift < 32) value |= uint32_t(last & 0x7F) << shift;
        shift += 7;
    } while (last & 0x80);
    return value;
}

}  // namespace

uint32_t readUleb128(ByteCursor& cursor)
{
    int shift = 0;
    uint8_t last = 0;
    return readBits(cursor, shift, last);
}

int32_t readSleb128(ByteCursor& cursor)
{
    int shift = 0;
    uint8_t last = 0;
    uint32_t value = readBits(cursor, shift, last);
    if (shift < 32 && (last & 0x40)) value |= ~uint32_t(0) << shift;
    return int32_t(value);
}

void appendUleb128(std::vector<uint8_t>& out, uint32_t value)
{
    do {
        uint8_t byte = value & 0x7F;
        value >>= 7;
        if (value != 0) byte |= 0x80;
        out.push_back(byte);
    } while (value != 0);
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
