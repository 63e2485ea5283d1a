#pragma once

#include <cstddef>
#include <vector>

#include "api/core/Types.h"

// A big-endian read cursor over bytes it does not own. Every step that would
// pass the end throws std::range_error "Not enough data" and leaves the
// position unchanged.
class PackedData {
public:
    PackedData(const u8* data, size_t size) : data_(data), size_(size) {}
    virtual ~PackedData() = default;

    void Skip(size_t count);
    u32 ReadUInt32B();
    void ReadDataTo(size_t count, std::vector<u8>& bytes);

private:
    void Require(size_t count) const;

    const u8* data_;
    size_t size_;
    size_t position_ = 0;
};
