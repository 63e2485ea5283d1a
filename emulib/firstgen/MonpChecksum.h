#pragma once

#include <array>
#include <cstdint>

// The checksum bookkeeping of one firmware level of the older emulators'
// monitor window. A level's summed span runs from its first address up to
// the byte before the last of its 4-byte checksum word; the word's first
// three bytes are the image's own (0xFF where it has none) and its last is
// the check byte, which makes the 8-bit sum of the span as the level holds
// it (0xFF where the image has no byte), the seed and the check byte zero.
// Only the bytes of the span count, however the host cuts its sends: a chunk
// is clipped to the span before anything is captured or forwarded. The
// bytes below the word are summed as the download has staged them, so a
// chunk sent twice counts once, with the bytes the level gets.
namespace firstgen {

// The part of a chunk that goes on to the emulator.
struct ChunkPart {
    uint32_t address = 0;
    uint32_t size = 0;
    const uint8_t* data = nullptr;
};

class LevelChecksum {
public:
    // A level from `first` whose checksum word starts at `word`; a level
    // without a word (the boot level of the combined download) passes
    // wordless = true and spans up to and including `word - 1`.
    LevelChecksum(uint32_t first, uint32_t word, bool wordless = false)
        : first_(first), word_(word), wordless_(wordless)
    {
    }

    // The seed starts the sum; the captured bytes and the count start over.
    void Start(uint8_t seed)
    {
        seed_ = seed;
        summed_ = 0;
        captured_ = {0xFF, 0xFF, 0xFF};
    }

    // Counts and captures the chunk's bytes of the span and gives the part
    // below the word, which is forwarded.
    ChunkPart Take(uint32_t address, uint32_t size, const uint8_t* data);

    // How many of the chunks' bytes fell in the span so far.
    uint32_t Summed() const { return summed_; }
    uint32_t First() const { return first_; }
    uint32_t WordAddress() const { return word_; }
    // The word, given the 8-bit sum of the bytes the level holds below it
    // (and of any other bytes its span covers).
    std::array<uint8_t, 4> Word(uint8_t heldSum) const
    {
        const uint8_t total = uint8_t(seed_ + heldSum + captured_[0] + captured_[1] + captured_[2]);
        return {captured_[0], captured_[1], captured_[2], uint8_t(-total)};
    }

private:
    uint32_t first_;
    uint32_t word_;
    bool wordless_;
    uint8_t seed_ = 0;
    uint32_t summed_ = 0;
    std::array<uint8_t, 3> captured_{0xFF, 0xFF, 0xFF};
};

}  // namespace firstgen
