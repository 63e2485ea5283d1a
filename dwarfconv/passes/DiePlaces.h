#pragma once
// The DIEs of one unit numbered by their place in it: the first DIE is 0,
// the next 1, and so on, counted from the bits that reading set where each
// DIE starts. A table of what the unit knows of its DIEs can then be a plain
// array by place, with no hash and no key the input chooses, and a look-up
// costs a load and a count of one word's bits.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace dwc {

class DiePlaces {
public:
    // starts: the bits of the section, the unit's set; they may change only
    // outside the unit's bits while the places are asked for.
    DiePlaces(const std::vector<uint64_t>& starts, uint32_t unitOffset, uint32_t size)
        : starts_(starts), base_(unitOffset), first_(size_t(unitOffset) >> 6)
    {
        const uint64_t end = uint64_t(unitOffset) + size;
        const size_t last = std::min(size_t((end + 63) >> 6), starts.size());
        before_.reserve(last > first_ ? last - first_ : 0);
        for (size_t word = first_; word < last; ++word) {
            before_.push_back(count_);
            uint64_t bits = starts[word];
            if (word == first_) bits &= ~below(base_);
            if (word == last - 1 && (end & 63) != 0) bits &= below(end);
            count_ += uint32_t(std::popcount(bits));
        }
    }

    // How many DIEs the unit has.
    uint32_t count() const { return count_; }
    // The place of the DIE that starts at an offset in the unit, which must
    // start one.
    uint32_t of(uint32_t at) const
    {
        const uint64_t bit = uint64_t(base_) + at;
        const size_t word = size_t(bit >> 6);
        uint64_t bits = starts_[word] & below(bit);
        if (word == first_) bits &= ~below(base_);
        return before_[word - first_] + uint32_t(std::popcount(bits));
    }

private:
    // The bits below a bit of the section, within its word.
    static uint64_t below(uint64_t bit) { return (uint64_t(1) << (bit & 63)) - 1; }

    const std::vector<uint64_t>& starts_;
    uint32_t base_;
    size_t first_;                 // the word of the unit's first bit
    std::vector<uint32_t> before_;  // the unit's DIEs before each of its words
    uint32_t count_ = 0;
};

}  // namespace dwc
