#pragma once
// One DIE of a unit's tree, held as its raw bytes: the abbreviation code and
// the attribute values exactly as in the section. Only what a rewrite needs
// is ever decoded.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "dwarf/Abbrev.h"
#include "dwarf/Forms.h"

namespace dwc {

// A unit holds hundreds of thousands of these, so a node keeps only what the
// rewrites and the layout need.
struct DieNode {
    DieNode() = default;
    DieNode(DieNode&& other) noexcept;
    DieNode& operator=(DieNode&&) = delete;
    ~DieNode();

    static constexpr int32_t NONE = -1;
    static constexpr uint32_t MAX_SIZE = 0x3fffffff;  // bytes of one DIE

    const AbbrevEntry* abbrev = nullptr;  // as read, then as a rewrite set it
    // Index in the unit's nodes; NONE when there is none.
    int32_t nextSibling = NONE;
    int32_t inputOffset = -1;  // in the input section; -1 for copies
    int32_t newOffset = -1;    // in the output section, once laid out

private:
    // Beside the offsets, which leaves no padding in the node; the flags
    // below share it with the length.
    uint32_t size_ = 0;
    // The input's bytes, or once they were changed a copy that the node owns.
    const uint8_t* data_ = nullptr;

public:
    const AbbrevEntry& effective() const { return *abbrev; }
    std::span<const uint8_t> bytes() const { return {data_, size_ & SIZE_MASK}; }
    // A DIE's first child is always read or copied right after it, so the
    // node keeps only whether it has one: the next node of the unit.
    bool hasChild() const { return size_ & HAS_CHILD; }
    // Whether a rewrite changed the bytes.
    bool changed() const { return owned(); }
    void markChild() { size_ |= HAS_CHILD; }
    void viewInput(std::span<const uint8_t> bytes)
    {
        if (owned()) delete[] data_;
        data_ = bytes.data();
        size_ = (uint32_t(bytes.size()) & SIZE_MASK) | (size_ & HAS_CHILD);
    }

    // The value of the first attribute of that name, walking the effective
    // abbreviation; none when it has none or the value does not fit.
    std::optional<AttributeValue> findAttribute(uint32_t name, bool swap) const;
    // The input section offset that the first DW_AT_type or
    // DW_AT_specification names; none when there is none.
    std::optional<uint32_t> typeReference(uint32_t unitOffset, bool swap) const;

    // Replaces size bytes at offset with the given ones, in a copy that the
    // node owns.
    void replaceBytes(int32_t offset, int32_t size, std::span<const uint8_t> with);
    void appendBytes(std::span<const uint8_t> with) { replaceBytes(int32_t(bytes().size()), 0, with); }
    // Removes the value bytes of the first attribute of that name; the
    // abbreviation is the caller's to change.
    bool removeAttribute(uint32_t name, bool swap);
    // Makes entry the DIE's abbreviation and writes its code at the start.
    void setAbbrev(const AbbrevEntry* entry);

    // A copy of the bytes under the effective abbreviation, without links.
    DieNode copy() const;

private:
    static constexpr uint32_t OWNED = 0x80000000;      // in size_: data_ is the node's
    static constexpr uint32_t HAS_CHILD = 0x40000000;  // in size_: the next node is the first child
    static constexpr uint32_t SIZE_MASK = MAX_SIZE;
    bool owned() const { return size_ & OWNED; }
};

static_assert(sizeof(void*) != 8 || sizeof(DieNode) == 32, "a DIE node grew");

}  // namespace dwc
