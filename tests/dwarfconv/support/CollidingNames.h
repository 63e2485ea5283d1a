#pragma once
// Names that the standard library's string hash (libstdc++, 64 bits) gives
// one value: it mixes a text eight bytes at a time, each block through a
// bijection, into a state that it multiplies by an odd constant; a block
// chosen after any other can bring the state to any value. Each name is
// prefix, a block of its own, the block that brings the state back to one
// value, and suffix; none holds a zero byte.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace dwc::test {

namespace collide {

constexpr uint64_t MUL = (uint64_t(0xc6a4a793) << 32) + 0x5bd1e995;
constexpr uint64_t SEED = 0xc70f6907;

inline uint64_t shiftMix(uint64_t v) { return v ^ (v >> 47); }  // its own inverse

inline uint64_t inverse(uint64_t odd)
{
    uint64_t x = odd;  // right in 3 bits; each step doubles them
    for (int i = 0; i < 5; ++i) x *= 2 - odd * x;
    return x;
}

inline uint64_t load(const char* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline uint64_t mixBlock(uint64_t block) { return shiftMix(block * MUL) * MUL; }

}  // namespace collide

// count names of prefix.size() + 16 + suffix.size() bytes; prefix.size()
// must be a multiple of 8.
inline std::vector<std::string> collidingNames(uint32_t count, const std::string& prefix, const std::string& suffix)
{
    using namespace collide;
    const size_t length = prefix.size() + 16 + suffix.size();
    uint64_t state = SEED ^ (length * MUL);
    for (size_t at = 0; at < prefix.size(); at += 8) state = (state ^ mixBlock(load(prefix.data() + at))) * MUL;
    const uint64_t wanted = 0x5eed5eed5eed5eed, unmul = inverse(MUL);
    std::vector<std::string> names;
    for (uint64_t k = 0; names.size() < count; ++k) {
        // Each byte of the own block from 1 to 255.
        uint64_t own = 0;
        for (uint64_t rest = k, b = 0; b < 8; ++b, rest /= 255) own |= (rest % 255 + 1) << (8 * b);
        const uint64_t after = (state ^ mixBlock(own)) * MUL;
        const uint64_t closing = shiftMix((after ^ wanted) * unmul) * unmul;
        char blocks[16];
        std::memcpy(blocks, &own, 8);
        std::memcpy(blocks + 8, &closing, 8);
        if (std::memchr(blocks, 0, 16)) continue;
        names.push_back(prefix + std::string(blocks, 16) + suffix);
    }
    return names;
}

}  // namespace dwc::test
