#pragma once
// The one home for hashing what the input chooses: names, shapes, offsets,
// addresses. A sequence of numbers hashes as a polynomial in a base drawn at
// random for the run, modulo the Mersenne prime p = 2^61 - 1, each number
// stepped in by multiplying what came before by the base; then the length is
// stepped in, the result x is mapped to a * x + b modulo p, a and b drawn
// too, and that is mixed by a fixed one-to-one map of 64 bits.
// - Two sequences that differ (their lengths included) are other polynomials,
//   which agree for at most n + 1 of the p bases, n the longer one's length.
// - For two keys whose polynomials differ, a * x + b gives a pair of hashes
//   spread evenly over all pairs of distinct values: the two share a bucket
//   of a table of m buckets, whatever m, for about 1 / m of the keys drawn.
// So no choice of any value, the last one or the length makes keys alike for
// more than a negligible share of the keys.
// - Keys in arithmetic progression stay in progression under a * x + b, and
//   the low bits of such a progression gather in a few buckets for some a;
//   the mixing spreads them, and being one to one it keeps the rest.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dwc::keyed {

constexpr uint64_t PRIME = (uint64_t(1) << 61) - 1;

struct Key {
    uint64_t base;   // of the polynomial
    uint64_t scale;  // a, not 0
    uint64_t shift;  // b
};

// A key drawn at random.
Key drawKey();
// The key drawn for the run, the first time it is asked for.
inline const Key& runKey()
{
    static const Key key = drawKey();
    return key;
}

// x * y modulo the prime, for x and y below it.
inline uint64_t multiply(uint64_t x, uint64_t y)
{
    const unsigned __int128 product = static_cast<unsigned __int128>(x) * y;
    const uint64_t reduced = uint64_t(product & PRIME) + uint64_t(product >> 61);
    return reduced >= PRIME ? reduced - PRIME : reduced;
}

// hash * base + value modulo the prime, for hash and value below it.
inline uint64_t step(uint64_t hash, uint64_t value, uint64_t base)
{
    const uint64_t sum = multiply(hash, base) + value;
    return sum >= PRIME ? sum - PRIME : sum;
}

// A fixed one-to-one mixing of 64 bits.
inline uint64_t mix(uint64_t x)
{
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCD;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53;
    return x ^ (x >> 33);
}

// The hash of a sequence whose values, stepped in from 0, gave state.
inline uint64_t finish(uint64_t state, uint64_t length, const Key& key)
{
    const uint64_t sum = multiply(step(state, length % PRIME, key.base), key.scale) + key.shift;
    return mix(sum >= PRIME ? sum - PRIME : sum);
}

// A sequence of numbers of up to 32 bits, hashed with the run's key.
class Hasher {
public:
    Hasher& add(uint32_t value)
    {
        state_ = step(state_, value, key_.base);
        ++count_;
        return *this;
    }
    // As its low and its high half.
    Hasher& add64(uint64_t value) { return add(uint32_t(value)).add(uint32_t(value >> 32)); }
    uint64_t done() const { return finish(state_, count_, key_); }

private:
    const Key& key_ = runKey();
    uint64_t state_ = 0;
    uint64_t count_ = 0;
};

// Hash functors for the tables whose keys the input chooses.
struct IntegerHash {
    size_t operator()(uint64_t value) const { return size_t(Hasher().add64(value).done()); }
};
// The places of the program's own objects, which the input lays out.
struct AddressHash {
    size_t operator()(const void* at) const { return IntegerHash()(uint64_t(reinterpret_cast<uintptr_t>(at))); }
};
// Texts, seven bytes a value, the length in bytes at the end.
struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const;
};

}  // namespace dwc::keyed
