#pragma once
// The DIE nodes of one unit in chunks: a node stays where it is while more
// are added (the unit's lists point at them). The first chunk is small and
// each next one twice the one before, so that a unit of a few DIEs takes
// little room and a large one no more than twice what it holds; an index
// finds its chunk by its highest bit.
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
        if (size_ == capacity_) grow();
        return (*this)[size_++];
    }
    DieNode& emplace_back(DieNode&& node)
    {
        if (size_ == capacity_) grow();
        // The chunk's nodes are made empty; the new one takes a place.
        DieNode* slot = &(*this)[size_];
        slot->~DieNode();
        ++size_;
        return *new (slot) DieNode(std::move(node));
    }
    DieNode& operator[](size_t index) { return chunks_[chunkOf(index)][index + FIRST - firstOf(index)]; }
    const DieNode& operator[](size_t index) const { return chunks_[chunkOf(index)][index + FIRST - firstOf(index)]; }
    size_t size() const { return size_; }
    void clear()
    {
        std::vector<std::unique_ptr<DieNode[]>>().swap(chunks_);
        size_ = 0;
        capacity_ = 0;
    }

private:
    static constexpr size_t FIRST_SHIFT = 2;  // 4 nodes in the first chunk
    static constexpr size_t FIRST = size_t(1) << FIRST_SHIFT;

    // Chunk k holds the indexes whose value + FIRST has bit k + FIRST_SHIFT
    // as its highest.
    static size_t chunkOf(size_t index) { return size_t(std::bit_width(index + FIRST)) - 1 - FIRST_SHIFT; }
    // The value + FIRST of the chunk's first index.
    static size_t firstOf(size_t index) { return std::bit_floor(index + FIRST); }

    void grow()
    {
        const size_t chunk = FIRST << chunks_.size();
        chunks_.push_back(std::make_unique<DieNode[]>(chunk));
        capacity_ += chunk;
    }

    std::vector<std::unique_ptr<DieNode[]>> chunks_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace dwc
