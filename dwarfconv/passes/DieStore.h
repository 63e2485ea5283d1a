#pragma once
// The DIE nodes of one unit in chunks: a node stays where it is while more
// are added (the unit's lists point at them). The first chunk is small and
// each next one twice the one before up to a largest size, so that a unit of
// a few DIEs takes little room and a large one no more than a chunk more than
// it holds; an index finds a small chunk by its highest bit, a largest one by
// a shift.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <memory>
#include <new>
#include <vector>

#include "passes/DieNode.h"

namespace dwc {

class DieStore {
public:
    // A new empty node at the end.
    DieNode& add()
    {
        if (next_ == end_) grow();
        ++size_;
        return *next_++;
    }
    DieNode& emplace_back(DieNode&& node)
    {
        if (next_ == end_) grow();
        // The chunk's nodes are made empty; the new one takes a place.
        DieNode* slot = next_++;
        slot->~DieNode();
        ++size_;
        return *new (slot) DieNode(std::move(node));
    }
    DieNode& operator[](size_t index) { return chunks_[chunkOf(index)][placeIn(index)]; }
    const DieNode& operator[](size_t index) const { return chunks_[chunkOf(index)][placeIn(index)]; }
    size_t size() const { return size_; }
    // Calls visit(index, node) on every node in order, chunk by chunk.
    template <class Visit>
    void forEach(Visit&& visit) const
    {
        size_t index = 0;
        for (size_t chunk = 0; chunk < chunks_.size() && index < size_; ++chunk) {
            const DieNode* node = chunks_[chunk].get();
            for (const size_t end = std::min(size_, index + sizeOf(chunk)); index < end; ++index) visit(index, *node++);
        }
    }
    void clear()
    {
        std::vector<std::unique_ptr<DieNode[]>>().swap(chunks_);
        next_ = end_ = nullptr;
        size_ = 0;
    }

private:
    // One node in the first chunk: most units of an image of many small
    // ones hold their unit DIE's alone.
    static constexpr size_t FIRST_SHIFT = 0;
    static constexpr size_t FIRST = size_t(1) << FIRST_SHIFT;
    static constexpr size_t LAST_SHIFT = 8;  // 256 nodes, 8 KiB, in the largest
    static constexpr size_t LAST = size_t(1) << LAST_SHIFT;
    static constexpr size_t GROWING = LAST_SHIFT - FIRST_SHIFT;  // chunks smaller than the largest

    static size_t sizeOf(size_t chunk) { return FIRST << std::min(chunk, GROWING); }
    // Counted from FIRST before the first index, chunk k < GROWING holds the
    // values whose highest bit is k + FIRST_SHIFT, and each next chunk the
    // next LAST values from LAST on.
    static size_t chunkOf(size_t index)
    {
        const size_t value = index + FIRST;
        return value < LAST ? size_t(std::bit_width(value)) - 1 - FIRST_SHIFT : GROWING - 1 + (value >> LAST_SHIFT);
    }
    static size_t placeIn(size_t index)
    {
        const size_t value = index + FIRST;
        return value < LAST ? value - std::bit_floor(value) : value & (LAST - 1);
    }

    void grow()
    {
        const size_t chunk = sizeOf(chunks_.size());
        chunks_.push_back(std::make_unique<DieNode[]>(chunk));
        next_ = chunks_.back().get();
        end_ = next_ + chunk;
    }

    std::vector<std::unique_ptr<DieNode[]>> chunks_;
    DieNode* next_ = nullptr;  // where the next node goes, in the last chunk
    DieNode* end_ = nullptr;
    size_t size_ = 0;
};

}  // namespace dwc
