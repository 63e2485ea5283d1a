#pragma once
// One DIE of a unit's tree, held as its raw bytes: the abbreviation code and
// the attribute values exactly as in the section. Only what a rewrite needs
// is ever decoded.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "dwarf/Abbrev.h"
#include "dwarf/Forms.h"

namespace dwc {

struct DieNode {
    const AbbrevEntry* abbrev = nullptr;       // as read
    const AbbrevEntry* replacement = nullptr;  // set by a rewrite
    int64_t inputOffset = -1;                  // in the input section; -1 for copies
    int64_t newOffset = -1;                    // in the output section, once laid out
    int64_t newEnd = -1;                       // where the DIE's subtree ends in the output
    int64_t staticAddress = -1;
    uint32_t low = 0;
    uint32_t high = 0;
    DieNode* firstChild = nullptr;
    DieNode* nextSibling = nullptr;

    const AbbrevEntry& effective() const { return replacement ? *replacement : *abbrev; }
    std::span<const uint8_t> bytes() const { return own_ ? std::span<const uint8_t>(*own_) : view_; }
    void viewInput(std::span<const uint8_t> bytes) { view_ = bytes; }

    // The value of the first attribute of that name, walking the effective
    // abbreviation; none when it has none or the value does not fit.
    std::optional<AttributeValue> findAttribute(uint32_t name, bool swap) const;
    // The input section offset that the first DW_AT_type or
    // DW_AT_specification names; none when there is none.
    std::optional<uint32_t> typeReference(uint32_t unitOffset, bool swap) const;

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
    void makeOwn();

    std::span<const uint8_t> view_;
    std::unique_ptr<std::vector<uint8_t>> own_;  // once the bytes were changed
};

}  // namespace dwc
