#pragma once
// How a unit's DIE bytes change on their way to the output: input ranges
// replaced (by a changed DIE, or by nothing) and bytes put in between, in
// input order; every other byte is copied. From the changes alone it answers
// where a DIE, or the end of a subtree, went.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace dwc {

struct UnitEdit {
    enum Kind : uint8_t {
        REPLACE,     // a changed DIE's bytes take the place of its input bytes
        DROP,        // input bytes not written: a left-out DIE, a null entry no chain ends with
        NULL_ENTRY,  // a null entry the input lacks: a chain that ran to the unit's end
        COPIES,      // DIEs added to a chain after a subtree
    };
    uint32_t at = 0;      // offset in the unit's input
    uint32_t end = 0;     // at, for bytes put in
    uint32_t length = 0;  // bytes written in their place
    uint32_t depth = 0;   // of the chain that bytes put in belong to
    Kind kind = DROP;
    int32_t node = -1;    // REPLACE: the changed DIE; COPIES: the first one added

    bool inserts() const { return at == end; }
};

class UnitLayout {
public:
    UnitLayout() = default;
    // edits: ranges in any order; ranges that overlap make the layout
    // unsound, and its answers are then meaningless.
    explicit UnitLayout(std::vector<UnitEdit> edits);

    // Whether no range overlaps another, so that the unit can be written.
    bool sound() const { return sound_; }

    // Where the DIE that started at an input offset lies, counted from the
    // unit's start: after everything put in at that offset.
    uint32_t start(uint32_t at) const { return uint32_t(int64_t(at) + shiftBefore(countTo(at))); }
    // Where a subtree in a chain of that depth that ended at an input offset
    // ends: after what deeper chains put in at that offset (their closing
    // null entries), before what its own chain or outer ones put in there.
    uint32_t end(uint32_t at, uint32_t depth) const;

    // The output's size less the input's.
    int64_t growth() const { return shifts_.empty() ? 0 : shifts_.back(); }
    // Whether any DIE lies elsewhere than in the input, counted from the
    // unit's start.
    bool moves() const;
    // In input order; where a range and bytes put in share an offset, the
    // bytes come first, deeper chains' before shallower ones'.
    const std::vector<UnitEdit>& edits() const { return edits_; }

    // start() for offsets asked in increasing order, as patching walks a
    // unit's values: a step past each edit rather than a search.
    class Forward {
    public:
        explicit Forward(const UnitLayout& layout) : layout_(layout) {}
        uint32_t start(uint32_t at)
        {
            while (count_ < layout_.count_ && layout_.ends_[count_] <= at) ++count_;
            return uint32_t(int64_t(at) + layout_.shiftBefore(count_));
        }

    private:
        const UnitLayout& layout_;
        size_t count_ = 0;
    };

private:
    // How many edits end at or before the offset (bytes put in there count).
    size_t countTo(uint32_t at) const;
    int64_t shiftBefore(size_t count) const { return count == 0 ? 0 : shifts_[count - 1]; }

    static constexpr uint32_t BUCKET_SHIFT = 6;
    static constexpr size_t STEPPED = 8;  // edits of a bucket passed one by one, not searched
    std::vector<UnitEdit> edits_;
    std::vector<uint32_t> ends_;  // each edit's end, for the searches
    size_t count_ = 0;            // of the edits
    std::vector<int64_t> shifts_;    // growth of the edits up to and including each
    std::vector<uint32_t> buckets_;  // edits that end before each 64-byte bucket of the input
    bool sound_ = true;
};

}  // namespace dwc
