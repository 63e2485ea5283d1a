#pragma once
// Hashes that no input can make alike: a sequence of numbers hashes as a
// polynomial in a base drawn at random for each user, modulo the Mersenne
// prime 2^61 - 1, each number stepped in multiplying what came before by the
// base. Two sequences that differ (as polynomials) hash alike for at most as
// many of the 2^61 bases as the longer one has numbers.
#include <cstdint>

namespace dwc::keyed {

constexpr uint64_t PRIME = (uint64_t(1) << 61) - 1;

// A base for one user's hashes.
uint64_t drawBase();

// hash * base + value modulo the prime, for hash and value below it.
inline uint64_t step(uint64_t hash, uint64_t value, uint64_t base)
{
    const unsigned __int128 product = static_cast<unsigned __int128>(hash) * base;
    uint64_t reduced = uint64_t(product & PRIME) + uint64_t(product >> 61);
    if (reduced >= PRIME) reduced -= PRIME;
    reduced += value;
    return reduced >= PRIME ? reduced - PRIME : reduced;
}

}  // namespace dwc::keyed
