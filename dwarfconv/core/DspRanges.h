#pragma once
// The DSP sections of one kind that a re-read image holds, in the order
// found, and which of them holds an address. Every address of the image's
// debug information and symbols is looked up, so that many sections cost a
// search, not a look at each.
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/DspRange.h"

namespace dwc {

class DspRanges {
public:
    DspRanges() = default;
    DspRanges(std::initializer_list<DspRange> ranges) : ranges_(ranges) {}

    void add(const DspRange& range);
    void clear();
    bool empty() const { return ranges_.empty(); }
    size_t size() const { return ranges_.size(); }
    const std::vector<DspRange>& list() const { return ranges_; }
    std::vector<DspRange>::const_iterator begin() const { return ranges_.begin(); }
    std::vector<DspRange>::const_iterator end() const { return ranges_.end(); }

    // The first range, in the order added, that holds address; null when
    // none does.
    friend const DspRange* findDspRange(const DspRanges& ranges, uint32_t address);

private:
    // Made at the first look-up after a change: the bounds of the pieces
    // that the ranges cut the addresses into, and for each piece the first
    // range that holds it.
    void index() const;

    std::vector<DspRange> ranges_;
    mutable bool indexed_ = false;
    mutable std::vector<uint64_t> bounds_;
    mutable std::vector<int32_t> firstHolder_;  // by piece; NONE where no range holds it
};

const DspRange* findDspRange(const DspRanges& ranges, uint32_t address);

}  // namespace dwc
