#include "core/Leb128.h"

namespace dwc {

uint32_t readUleb128Any(ByteCursor& cursor)
{
    const uint8_t* bytes = cursor.data() + cursor.position();
    const int32_t available = cursor.remaining();
    uint64_t value = 0;
    bool tooWide = false;
    int32_t count = 0;
    for (int shift = 0;; shift += 7) {
        if (count >= available) {
            cursor.markOverrun();
            return 0;
        }
        const uint8_t byte = bytes[count++];
        const uint64_t payload = byte & 0x7F;
        if (shift < 35)
            value |= payload << shift;
        else if (payload != 0)
            tooWide = true;
        if (!(byte & 0x80)) break;
    }
    cursor.skip(count);
    if (tooWide || value > UINT32_MAX) {
        cursor.markOverrun();
        return 0;
    }
    return uint32_t(value);
}

int32_t readSleb128(ByteCursor& cursor)
{
    // 35 bits hold every 32-bit value in five groups; the groups after them
    // may only repeat the sign.
    const uint8_t* bytes = cursor.data() + cursor.position();
    const int32_t available = cursor.remaining();
    int64_t value = 0;
    int shift = 0;
    int fill = -1;
    bool tooWide = false;
    uint8_t byte = 0;
    int32_t count = 0;
    do {
        if (count >= available) {
            cursor.markOverrun();
            return 0;
        }
        byte = bytes[count++];
        const int payload = byte & 0x7F;
        if (shift < 35) {
            value |= int64_t(payload) << shift;
            shift += 7;
        } else if (fill < 0 ? (payload != 0 && payload != 0x7F) : payload != fill) {
            tooWide = true;
        } else {
            fill = payload;
        }
    } while (byte & 0x80);
    cursor.skip(count);
    const bool negative = fill < 0 ? (byte & 0x40) != 0 : fill == 0x7F;
    if (negative) value -= int64_t(1) << shift;
    if (tooWide || value < INT32_MIN || value > INT32_MAX) {
        cursor.markOverrun();
        return 0;
    }
    return int32_t(value);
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
