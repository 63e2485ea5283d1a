#pragma once

// Shared pieces of the fuzz targets: the input can be read as a stream of
// answers; the checks and scratch files of FuzzScratch.h.

#include <algorithm>
#include <cstring>
#include <vector>

#include "api/core/Types.h"
#include "fuzz/common/FuzzScratch.h"

namespace fuzz {

// The input consumed front to back.
class ByteStream {
public:
    ByteStream(const u8* data, size_t size) : data_(data), size_(size) {}

    // All of `count` bytes, or nothing when fewer are left.
    bool Take(u8* out, size_t count)
    {
        if (size_ - at_ < count) return false;
        std::memcpy(out, data_ + at_, count);
        at_ += count;
        return true;
    }
    u8 Byte()
    {
        u8 b = 0;
        Take(&b, 1);
        return b;
    }
    u32 Word()
    {
        u32 w = 0;
        for (int i = 0; i < 4; ++i) w = (w << 8) | Byte();
        return w;
    }
    const u8* Rest() const { return data_ + at_; }
    size_t Left() const { return size_ - at_; }

private:
    const u8* data_;
    size_t size_;
    size_t at_ = 0;
};

}  // namespace fuzz
