#pragma once

#include <array>
#include <cstdint>

// The checksum bookkeeping of one firmware level of the older emulators'
// monitor window. A level's summed span runs from its first address up to
// the byte before the last of its 4-byte checksum word; the word's first
// three bytes are the image's own (0xFF where it has none) and its last is
// the check byte, which makes the 8-bit sum of the span (0xFF where the
// image has no byte), the seed and the check byte zero. Only the bytes of
// the span count, however the host cuts its sends: a chunk is clipped to
// the span before anything is summed, captured or forwarded.
namespace firstgen {

// The part of a chunk that goes on to the emulator.
struct ChunkPart {
    uint32_t address = 0;
    uint32_t size = 0;
    const uint8_t* data = nullptr;
};

// (L - n - S) modulo 256 for a span of L bytes of which n were summed into S.
constexpr uint8_t CheckByte(uint32_t spanLength, uint32_t summed, uint8_t sum)
{
    return uint8_t(spanLength - summed - sum);
}

class LevelChecksum {
public:
    // A level from `first` whose checksum word starts at `word`; a level
    // without a word (the boot level of the combined download) passes
    // wordless = true and sums up to and including `word - 1`.
    LevelChecksum(uint32_t first, uint32_t word, bool wordless = false)
        : first_(first), word_(word), wordless_(wordless)
    {
    }

    // The seed starts the sum; the captured bytes and the count start over.
    void Start(uint8_t seed)
    {
        sum_ = seed;
        summed_ = 0;
        captured_ = {0xFF, 0xFF, 0xFF};
    }

    // Sums and captures the chunk's bytes of the span and gives the part
    // below the word, which is forwarded.
    ChunkPart Take(uint32_t address, uint32_t size, const uint8_t* data);

    uint8_t Sum() const { return sum_; }
    uint32_t Summed() const { return summed_; }
    uint32_t WordAddress() const { return word_; }
    // The word with the check byte for a span of `spanLength` bytes, counted
    // with `extraSummed` more bytes whose sum is `extraSum`.
    std::array<uint8_t, 4> Word(uint32_t spanLength, uint32_t extraSummed = 0, uint8_t extraSum = 0) const
    {
        return {captured_[0], captured_[1], captured_[2],
                CheckByte(spanLength, summed_ + extraSummed, uint8_t(sum_ + extraSum))};
    }

private:
    uint32_t first_;
    uint32_t word_;
    bool wordless_;
    uint8_t sum_ = 0;
    uint32_t summed_ = 0;
    std::array<uint8_t, 3> captured_{0xFF, 0xFF, 0xFF};
};

}  // namespace firstgen
