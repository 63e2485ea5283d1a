#include "image/PackedData.h"

#include <cstring>
#include <stdexcept>

void PackedData::Require(size_t count) const
{
    if (count > size_ - position_) throw std::range_error("Not enough data");
}

void PackedData::Skip(size_t count)
{
    // Checked like a read: a skip past the end would make later reads run
    // beyond the buffer.
    Require(count);
    position_ += count;
}

u32 PackedData::ReadUInt32B()
{
    Require(4);
    const u8* p = data_ + position_;
    position_ += 4;
    return static_cast<u32>(p[0]) << 24 | static_cast<u32>(p[1]) << 16 | static_cast<u32>(p[2]) << 8 | p[3];
}

void PackedData::ReadDataTo(size_t count, std::vector<u8>& bytes)
{
    Require(count);
    bytes.resize(count);
    if (count != 0) std::memcpy(bytes.data(), data_ + position_, count);
    position_ += count;
}
