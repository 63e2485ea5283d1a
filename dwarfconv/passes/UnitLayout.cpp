#include "passes/UnitLayout.h"

#include <algorithm>
#include <tuple>

namespace dwc {

namespace {

// Bytes put in come before a range at the same offset; of those, a deeper
// chain's before a shallower one's, and DIEs added to a chain before the
// null entry that closes it.
auto orderKey(const UnitEdit& edit)
{
    return std::make_tuple(edit.at, edit.inserts() ? 0 : 1, -int64_t(edit.depth),
                           edit.kind == UnitEdit::COPIES ? 0 : 1);
}

}  // namespace

UnitLayout::UnitLayout(std::vector<UnitEdit> edits) : edits_(std::move(edits))
{
    std::sort(edits_.begin(), edits_.end(),
              [](const UnitEdit& a, const UnitEdit& b) { return orderKey(a) < orderKey(b); });
    count_ = edits_.size();
    shifts_.reserve(count_);
    ends_.reserve(count_);
    int64_t shift = 0;
    uint32_t covered = 0;  // where the ranges so far end
    for (const UnitEdit& edit : edits_) {
        if (edit.end < edit.at || edit.at < covered) sound_ = false;
        covered = std::max(covered, edit.end);
        shift += int64_t(edit.length) - int64_t(edit.end) + int64_t(edit.at);
        shifts_.push_back(shift);
        ends_.push_back(edit.end);
    }
    if (edits_.empty() || !sound_) return;
    // Ends never decrease in this order: an edit's bucket entry counts the
    // edits that end before the bucket starts.
    const size_t bucketCount = (size_t(edits_.back().end) >> BUCKET_SHIFT) + 1;
    buckets_.resize(bucketCount);
    size_t count = 0;
    for (size_t bucket = 0; bucket < bucketCount; ++bucket) {
        const uint64_t first = uint64_t(bucket) << BUCKET_SHIFT;
        while (count < edits_.size() && edits_[count].end < first) ++count;
        buckets_[bucket] = uint32_t(count);
    }
}

size_t UnitLayout::countTo(uint32_t at) const
{
    const size_t bucket = size_t(at >> BUCKET_SHIFT);
    if (bucket >= buckets_.size()) return count_;
    // Only the edits that end in the offset's bucket are looked at: a few
    // stepped past, more searched, since any number may end at one offset.
    size_t from = buckets_[bucket];
    const size_t to = bucket + 1 < buckets_.size() ? buckets_[bucket + 1] : count_;
    if (to - from > STEPPED)
        return size_t(std::upper_bound(ends_.begin() + ptrdiff_t(from), ends_.begin() + ptrdiff_t(to), at) -
                      ends_.begin());
    while (from < to && ends_[from] <= at) ++from;
    return from;
}

uint32_t UnitLayout::end(uint32_t at, uint32_t depth) const
{
    const auto counted = edits_.begin() + ptrdiff_t(countTo(at));
    // What this chain or an outer one put in at the offset lies after the
    // subtree; those come last among the edits counted, the shallowest
    // last.
    const auto after = std::partition_point(edits_.begin(), counted, [&](const UnitEdit& edit) {
        return !(edit.inserts() && edit.at == at && edit.depth <= depth);
    });
    return uint32_t(int64_t(at) + shiftBefore(size_t(after - edits_.begin())));
}

bool UnitLayout::moves() const
{
    return std::any_of(edits_.begin(), edits_.end(),
                       [](const UnitEdit& edit) { return edit.length != edit.end - edit.at; });
}

}  // namespace dwc
