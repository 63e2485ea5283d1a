#include "core/KeyedHash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace dwc {
namespace {

// Keys that a hash without a final mix, or without the length, puts into
// one bucket spread over the buckets of a table of as many buckets, prime
// (as the standard library's tables have) or a power of two (as open
// addressing masks them): the fullest bucket holds a few keys, as random
// hashes would.
TEST(KeyedHashTest, KeysChosenAlikeSpreadOverEveryTableSize)
{
    constexpr uint32_t COUNT = 16411;  // a bucket count the standard library picks
    const std::function<size_t(uint32_t k)> families[] = {
        // Last values spaced by the bucket count, after equal values.
        [](uint32_t k) { return size_t(keyed::Hasher().add(7).add(9).add(k * COUNT).done()); },
        // 64-bit values that differ in their high half only.
        [](uint32_t k) { return size_t(keyed::Hasher().add64(uint64_t(k) * COUNT << 32).done()); },
        // Runs of zeros, which differ in their length only.
        [](uint32_t k) {
            keyed::Hasher hash;
            for (uint32_t i = 0; i <= k; ++i) hash.add(0);
            return size_t(hash.done());
        },
        // Integers spaced by the bucket count.
        [](uint32_t k) { return keyed::IntegerHash()(uint64_t(k) * COUNT); },
        // Texts that differ in their last byte, or in trailing zeros.
        [](uint32_t k) { return keyed::TextHash()(std::string(64, 'n') + char(k % 251 + 1) + std::string(k / 251, '\0')); },
    };
    const size_t distinct[] = {COUNT, COUNT, 512, COUNT, COUNT};
    for (size_t f = 0; f < std::size(families); ++f) {
        for (const size_t buckets : {size_t(COUNT), size_t(1) << 14}) {
            std::vector<uint32_t> load(buckets, 0);
            for (uint32_t k = 0; k < distinct[f]; ++k) ++load[families[f](k) % buckets];
            EXPECT_LE(*std::max_element(load.begin(), load.end()), 12u) << "family " << f << ", " << buckets;
        }
    }
}

}  // namespace
}  // namespace dwc
