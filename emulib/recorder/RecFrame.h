#pragma once

#include <array>
#include <cstdint>

// The decoder of the facility's sample stream: 32-bit words (host order)
// in, whole frames out. A frame is an optional high and middle clock word,
// a size word, and the data words its size code announces; 0xFFFFFFFF is a
// fill word anywhere.
namespace recorder {

inline constexpr uint32_t kFillWord = 0xFFFFFFFF;
inline constexpr uint32_t kNoFrameType = 16;
// The longest frame: two clock words, the size word and seven data words.
inline constexpr uint32_t kMaxFrameWords = 10;

// Words from the size word on for a size code; 0 where the code is refused.
constexpr uint32_t FrameWordsForSizeCode(uint32_t code)
{
    constexpr uint32_t kWords[8] = {0, 1, 2, 3, 5, 8, 0, 1};
    return kWords[code & 7];
}

class KtwQynRecFrame {
public:
    void Reset();
    // True when w completes a frame; the caller reads it and calls Reset.
    // Raises the frame-format errors, each after a Reset.
    bool Feed(uint32_t w);

    uint32_t PayloadWord(uint32_t k) const { return words_[clockWords_ + k]; }
    uint32_t SizeInWords() const { return count_; }
    const uint32_t* Words() const { return words_.data(); }

    uint32_t type = kNoFrameType;
    uint64_t clk_hi = 0;
    uint64_t clk_mid = 0;
    uint64_t clk_low = 0;
    bool hasHigh = false;
    bool hasMiddle = false;
    bool sfifo_ovf = false;

private:
    std::array<uint32_t, kMaxFrameWords> words_{};
    uint32_t count_ = 0;
    uint32_t clockWords_ = 0;
    uint32_t remaining_ = 0;
    bool started_ = false;
    bool inClock_ = false;

    void Append(uint32_t w) { words_[count_++] = w; }
};

}  // namespace recorder
