/*
 * Writes a bounded 32-bit value and makes clones that point into the caller's buffer, which must
 * outlive them.
 */
#include "core/ByteCursor.h"


namespace dwc {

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
