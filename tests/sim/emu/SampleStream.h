#pragma once

#include <cstdint>
#include <vector>

// Builds the facility's sample stream from its word format: per frame an
// optional high and middle clock word, the size word and its data words,
// each word most significant byte first as the sample memory holds it.
namespace emusim {

struct StreamFrame {
    uint32_t type = 2;
    uint64_t clock = 0;  // 48 bits: high 28-47, middle 8-27, low 0-7
    bool high = true;
    bool middle = true;
    uint32_t sizeCode = 1;
    uint32_t payload = 0;           // bits 16-31 of the size word
    std::vector<uint32_t> data{};  // the data words (bit 0 clear)
};

class SampleStream {
public:
    SampleStream& Add(const StreamFrame& f)
    {
        bool first = true;
        if (f.high) {
            Word(uint32_t((f.clock >> 28) & 0xFFFFF) << 12 | 0x100 | f.type << 4 | 1);
            first = false;
        }
        if (f.middle) {
            Word(uint32_t((f.clock >> 8) & 0xFFFFF) << 12 | f.type << 4 | (first ? 1 : 0));
            first = false;
        }
        Word(f.payload << 16 | uint32_t(f.clock & 0xFF) << 8 | f.type << 4 | f.sizeCode << 1 | (first ? 1 : 0));
        for (const uint32_t d : f.data) {
            Word(d);
        }
        return *this;
    }
    // A raw word, for fill words and cut frames.
    SampleStream& Word(uint32_t w)
    {
        for (int shift = 24; shift >= 0; shift -= 8) {
            bytes.push_back(uint8_t(w >> shift));
        }
        return *this;
    }
    std::vector<uint8_t> bytes;
};

// The data words that size code 4 announces: four words with bit 0 clear.
inline std::vector<uint32_t> FourDataWords(uint32_t seed)
{
    return {seed << 1, (seed + 1) << 1, (seed + 2) << 1, (seed + 3) << 1};
}

}  // namespace emusim
