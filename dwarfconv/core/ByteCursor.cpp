#include "core/ByteCursor.h"

#include <algorithm>

#include "core/Endian.h"

namespace dwc {

ByteCursor::ByteCursor(uint8_t* buffer, int32_t length, bool swap)
    : swap_(swap), buffer_(buffer), length_(buffer ? std::max(length, 0) : 0)
{
}

uint8_t* ByteCursor::take(int32_t n)
{
    if (n > remaining()) {
        overrun_ = true;
        return nullptr;
    }
    uint8_t* at = buffer_ + position_;
    position_ += n;
    return at;
}

uint8_t ByteCursor::read8()
{
    const uint8_t* at = take(1);
    return at ? *at : 0;
}

uint16_t ByteCursor::read16()
{
    const uint8_t* at = take(2);
    return at ? load16(at, swap_) : 0;
}

uint32_t ByteCursor::read32()
{
    const uint8_t* at = take(4);
    return at ? load32(at, swap_) : 0;
}

void ByteCursor::write32(uint32_t value)
{
    if (uint8_t* at = take(4)) store32(at, value, swap_);
}

uint32_t ByteCursor::readUleb128()
{
    const int32_t start = position_;
    uint64_t value = 0;
    bool tooWide = false;
    for (int shift = 0;; shift += 7) {
        if (position_ >= length_) {
            position_ = start;
            overrun_ = true;
            return 0;
        }
        const uint8_t byte = buffer_[position_++];
        const uint64_t payload = byte & 0x7f;
        if (shift < 35)
            value |= payload << shift;
        else if (payload != 0)
            tooWide = true;
        if (!(byte & 0x80)) break;
    }
    if (tooWide || value > UINT32_MAX) {
        overrun_ = true;
        return 0;
    }
    return uint32_t(value);
}

int32_t ByteCursor::readSleb128()
{
    // 35 bits hold every 32-bit value in five groups; the groups after them
    // may only repeat the sign.
    const int32_t start = position_;
    int64_t value = 0;
    int shift = 0;
    int fill = -1;
    bool tooWide = false;
    uint8_t byte = 0;
    do {
        if (position_ >= length_) {
            position_ = start;
            overrun_ = true;
            return 0;
        }
        byte = buffer_[position_++];
        const int payload = byte & 0x7f;
        if (shift < 35) {
            value |= int64_t(payload) << shift;
            shift += 7;
        } else if (fill < 0 ? (payload != 0 && payload != 0x7f) : payload != fill) {
            tooWide = true;
        } else {
            fill = payload;
        }
    } while (byte & 0x80);
    const bool negative = fill < 0 ? (byte & 0x40) != 0 : fill == 0x7f;
    if (negative) value -= int64_t(1) << shift;
    if (tooWide || value < INT32_MIN || value > INT32_MAX) {
        overrun_ = true;
        return 0;
    }
    return int32_t(value);
}

bool ByteCursor::skip(int64_t n)
{
    const int64_t to = int64_t(position_) + n;
    if (to < 0 || to > length_) return false;
    position_ = int32_t(to);
    return true;
}

ByteCursor ByteCursor::cloneInto(std::vector<uint8_t>& buffer) const
{
    buffer.assign(buffer_, buffer_ + length_);
    ByteCursor copy(buffer.data(), length_, swap_);
    copy.position_ = position_;
    return copy;
}

}  // namespace dwc
