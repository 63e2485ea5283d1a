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

ByteCursor ByteCursor::cloneInto(std::vector<uint8_t>& buffer) const
{
    buffer.assign(buffer_, buffer_ + length_);
    ByteCursor copy(buffer.data(), length_, swap_);
    copy.position_ = position_;
    return copy;
}

}  // namespace dwc
