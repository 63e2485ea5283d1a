#pragma once
// The DIE nodes of one unit in fixed chunks: a node stays where it is while
// more are added (the unit's lists point at them), and an index finds its
// node with a shift and a mask.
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
        if ((size_ & MASK) == 0) grow();
        return last_[size_++ & MASK];
    }
    DieNode& emplace_back(DieNode&& node)
    {
        if ((size_ & MASK) == 0) grow();
        // The chunk's nodes are made empty; the new one takes a place.
        DieNode* slot = &last_[size_ & MASK];
        slot->~DieNode();
        ++size_;
        return *new (slot) DieNode(std::move(node));
    }
    DieNode& operator[](size_t index) { return chunks_[index >> SHIFT][index & MASK]; }
    const DieNode& operator[](size_t index) const { return chunks_[index >> SHIFT][index & MASK]; }
    size_t size() const { return size_; }
    void clear()
    {
        std::vector<std::unique_ptr<DieNode[]>>().swap(chunks_);
        last_ = nullptr;
        size_ = 0;
    }

private:
    static constexpr size_t SHIFT = 8;  // 256 nodes, 8 KiB a chunk
    static constexpr size_t CHUNK = size_t(1) << SHIFT;
    static constexpr size_t MASK = CHUNK - 1;

    void grow()
    {
        chunks_.push_back(std::make_unique<DieNode[]>(CHUNK));
        last_ = chunks_.back().get();
    }

    std::vector<std::unique_ptr<DieNode[]>> chunks_;
    DieNode* last_ = nullptr;  // the chunk nodes are added to
    size_t size_ = 0;
};

}  // namespace dwc
