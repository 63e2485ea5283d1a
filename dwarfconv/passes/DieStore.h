#pragma once
// The DIE nodes of one unit in chunks: a node stays where it is while more
// are added (the unit's lists point at them). The first chunk is small and
// each next one twice the one before, so that a unit of a few DIEs takes
// little room and a large one no more than twice what it holds; an index
// finds its chunk by its highest bit.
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
    DieNode& operator[](size_t index) { return chunks_[chunkOf(index)][index + FIRST - firstOf(index)]; }
    const DieNode& operator[](size_t index) const { return chunks_[chunkOf(index)][index + FIRST - firstOf(index)]; }
    size_t size() const { return size_; }
    // Calls visit(index, node) on every node in order, chunk by chunk.
    template <class Visit>
    void forEach(Visit&& visit) const
    {
        size_t index = 0;
        for (size_t chunk = 0; chunk < chunks_.size() && index < size_; ++chunk) {
            const DieNode* node = chunks_[chunk].get();
            for (const size_t end = std::min(size_, index + (FIRST << chunk)); index < end; ++index) visit(index, *node++);
        }
    }
    void clear()
    {
        std::vector<std::unique_ptr<DieNode[]>>().swap(chunks_);
        next_ = end_ = nullptr;
        size_ = 0;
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
        next_ = chunks_.back().get();
        end_ = next_ + chunk;
    }

    std::vector<std::unique_ptr<DieNode[]>> chunks_;
    DieNode* next_ = nullptr;  // where the next node goes, in the last chunk
    DieNode* end_ = nullptr;
    size_t size_ = 0;
};

}  // namespace dwc
