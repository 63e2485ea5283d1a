#include "core/DspRanges.h"

#include <algorithm>
#include <functional>
#include <queue>

namespace dwc {

namespace {

constexpr int32_t NONE = -1;
// So few ranges are looked at one by one faster than searched.
constexpr size_t FEW = 8;

}  // namespace

void DspRanges::add(const DspRange& range)
{
    ranges_.push_back(range);
    indexed_ = false;
}

void DspRanges::clear()
{
    ranges_.clear();
    indexed_ = false;
}

void DspRanges::index() const
{
    // A range holds [start, end + 1); one whose end wrapped below its start
    // holds nothing.
    std::vector<int32_t> byStart;
    bounds_.clear();
    for (size_t i = 0; i < ranges_.size(); ++i) {
        const DspRange& range = ranges_[i];
        if (range.end < range.start) continue;
        byStart.push_back(int32_t(i));
        bounds_.push_back(range.start);
        bounds_.push_back(uint64_t(range.end) + 1);
    }
    std::sort(bounds_.begin(), bounds_.end());
    bounds_.erase(std::unique(bounds_.begin(), bounds_.end()), bounds_.end());
    std::stable_sort(byStart.begin(), byStart.end(),
                     [&](int32_t a, int32_t b) { return ranges_[size_t(a)].start < ranges_[size_t(b)].start; });
    // From bound to bound, the ranges that began and have not ended, the
    // first of them on top; those that ended leave when they come to the top.
    std::priority_queue<int32_t, std::vector<int32_t>, std::greater<int32_t>> open;
    firstHolder_.assign(bounds_.size(), NONE);
    size_t next = 0;
    for (size_t piece = 0; piece < bounds_.size(); ++piece) {
        const uint64_t at = bounds_[piece];
        for (; next < byStart.size() && ranges_[size_t(byStart[next])].start <= at; ++next) open.push(byStart[next]);
        while (!open.empty() && uint64_t(ranges_[size_t(open.top())].end) + 1 <= at) open.pop();
        if (!open.empty()) firstHolder_[piece] = open.top();
    }
    indexed_ = true;
}

const DspRange* findDspRange(const DspRanges& ranges, uint32_t address)
{
    const std::vector<DspRange>& all = ranges.ranges_;
    if (all.size() <= FEW) {
        for (const DspRange& range : all)
            if (range.start <= address && address <= range.end) return &range;
        return nullptr;
    }
    if (!ranges.indexed_) ranges.index();
    const std::vector<uint64_t>& bounds = ranges.bounds_;
    const auto after = std::upper_bound(bounds.begin(), bounds.end(), uint64_t(address));
    if (after == bounds.begin()) return nullptr;
    const int32_t first = ranges.firstHolder_[size_t(after - bounds.begin() - 1)];
    return first == NONE ? nullptr : &all[size_t(first)];
}

}  // namespace dwc
