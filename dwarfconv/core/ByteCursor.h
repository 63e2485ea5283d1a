#pragma once
// A view of a byte range with a position, reading and writing multi-byte
// values in the file's byte order. Every access is bounded by the range: one
// that would leave it reads 0, writes nothing, leaves the position where it
// was and marks the cursor overrun, so a parser can read a record whole and
// ask once whether it was all there.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/Endian.h"

namespace dwc {

class ByteCursor {
public:
    ByteCursor() = default;
    // swap: the bytes are big-endian.
    ByteCursor(uint8_t* buffer, int32_t length, bool swap)
        : swap_(swap), buffer_(buffer), length_(buffer ? std::max(length, 0) : 0)
    {
    }

    // Inline: every DIE's values are read through these.
    uint8_t read8()
    {
        const uint8_t* at = take(1);
        return at ? *at : 0;
    }
    uint16_t read16()
    {
        const uint8_t* at = take(2);
        return at ? load16(at, swap_) : 0;
    }
    uint32_t read32()
    {
        const uint8_t* at = take(4);
        return at ? load32(at, swap_) : 0;
    }
    void write32(uint32_t value);

    // Moves by n when the new position lies in 0 to length.
    bool skip(int64_t n)
    {
        const int64_t to = int64_t(position_) + n;
        if (to < 0 || to > length_) return false;
        position_ = int32_t(to);
        return true;
    }
    // Copies the cursor's bytes into buffer and returns a cursor over it with
    // the same swap flag, length and position.
    ByteCursor cloneInto(std::vector<uint8_t>& buffer) const;

    int32_t position() const { return position_; }
    int32_t length() const { return length_; }
    int32_t remaining() const { return length_ - position_; }
    bool swap() const { return swap_; }
    uint8_t* data() const { return buffer_; }
    bool overrun() const { return overrun_; }
    // For readers of variable-length values built on the cursor's bytes.
    void markOverrun() { overrun_ = true; }

private:
    // The bytes of an access of n bytes at the position, or null.
    uint8_t* take(int32_t n)
    {
        if (n > remaining()) {
            overrun_ = true;
            return nullptr;
        }
        uint8_t* at = buffer_ + position_;
        position_ += n;
        return at;
    }

    bool swap_ = false;
    int32_t position_ = 0;
    uint8_t* buffer_ = nullptr;
    int32_t length_ = 0;
    bool overrun_ = false;
};

}  // namespace dwc
