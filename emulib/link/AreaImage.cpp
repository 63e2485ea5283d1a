/*
 * Keeps a byte buffer beside a bitmap with one mark per offset: Put fills both, and the queries
 * trust a byte only where its mark is set, so Reset must succeed first.
 */
#include "link/AreaImage.h"

#include <algorithm>
#include <cstring>
#include <new>

bool AreaImage::Reset(const EmuArea& area)
{
    *this = AreaImage{};
    const size_t words = (size_t(area.size) + 63) / 64;
    bytes_.reset(new (std::nothrow) uint8_t[area.size == 0 ? 1 : area.size]);
    // The trailing () zeroes the marks, while the bytes stay uninitialised until Put. An empty
    // area still gets one word, since GivenFrom reads mark 0 for an address below it.
    marks_.reset(new (std::nothrow) uint64_t[words == 0 ? 1 : words]());
    if (!bytes_ || !marks_) {
        *this = AreaImage{};
        return false;
    }
    area_ = area;
    return true;
}

bool AreaImage::Put(uint32_t address, const uint8_t* data, size_t count)
{
    if (!bytes_ || address < area_.start || uint64_t(address) - area_.start + count > area_.size) {
        return false;
    }
    const uint64_t first = uint64_t(address) - area_.start;
    std::memcpy(bytes_.get() + first, data, count);
    for (uint64_t o = first; o < first + count; ++o) {
        uint64_t& word = marks_[o / 64];
        const uint64_t bit = uint64_t(1) << (o % 64);
        // Counts an offset only on its first mark, so 4 bytes at offset 0 and then 4 at offset 2
        // make 6.
        given_ += (word & bit) == 0 ? 1 : 0;
        word |= bit;
    }
    return true;
}

const uint8_t* AreaImage::Given(uint32_t address, uint32_t count) const
{
    if (!bytes_ || address < area_.start || uint64_t(address) - area_.start + count > area_.size) {
        return nullptr;
    }
    const uint64_t first = uint64_t(address) - area_.start;
    for (uint64_t o = first; o < first + count; ++o) {
        if (!IsGiven(o)) {
            return nullptr;
        }
    }
    return bytes_.get() + first;
}

bool AreaImage::GivenFrom(uint32_t address) const
{
    if (!bytes_ || uint64_t(address) >= uint64_t(area_.start) + area_.size) {
        return false;
    }
    // NextGiven looks strictly past its argument, so the starting offset needs its own test.
    const uint64_t from = address <= area_.start ? 0 : uint64_t(address) - area_.start;
    return IsGiven(from) || NextGiven(from) < area_.size;
}

uint64_t AreaImage::NextGiven(uint64_t offset) const
{
    // Starts mid-word, then goes on at word boundaries: from offset 69 it tries 70, then 128.
    for (uint64_t at = offset + 1; at < area_.size; at = (at / 64 + 1) * 64) {
        if (const uint64_t word = marks_[at / 64] >> (at % 64); word != 0) {
            return std::min<uint64_t>(at + uint64_t(__builtin_ctzll(word)), area_.size);
        }
    }
    return area_.size;
}
