/*
 * Clips a download chunk to the level's span, keeps what falls in the word's first three bytes and
 * returns the part below the word for forwarding.
 */
#include "firstgen/MonpChecksum.h"

#include <algorithm>

namespace firstgen {

ChunkPart LevelChecksum::Take(uint32_t address, uint32_t size, const uint8_t* data)
{
    // 64-bit ends: a chunk may run to the top of the address space.
    const uint64_t end = uint64_t(address) + size;
    // With word_ at 0x2FFFC the span ends before 0x2FFFF, so a chunk's own check byte is neither
    // captured nor counted.
    const uint64_t spanEnd = wordless_ ? uint64_t(word_) : uint64_t(word_) + 3;
    const uint64_t from = std::max<uint64_t>(address, first_);
    const uint64_t to = std::min(end, spanEnd);
    if (size == 0 || data == nullptr || from >= to) {
        return {};
    }
    for (uint64_t a = std::max<uint64_t>(from, word_); !wordless_ && a < to; ++a) {
        captured_[size_t(a - word_)] = data[a - address];
    }
    summed_ += uint32_t(to - from);
    const uint64_t forwardEnd = std::min<uint64_t>(to, word_);
    if (from >= forwardEnd) {
        return {};
    }
    return {uint32_t(from), uint32_t(forwardEnd - from), data + (from - address)};
}

}  // namespace firstgen
