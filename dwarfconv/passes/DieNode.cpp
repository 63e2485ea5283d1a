/*
 * Finds and edits attribute values in a DIE's raw bytes, using its abbreviation as the map of what
 * lies where. Look-ups skip the leading code and walk the values, giving a position that counts
 * from the start of the node's bytes, so the edits can use it directly. The edits all go through
 * replaceBytes, which turns a view of the input into a copy the node owns. Bytes and abbreviation
 * must change together, or later walks misread the values.
 */
#include "passes/DieNode.h"

#include <algorithm>

#include "core/ByteCursor.h"
#include "core/Endian.h"
#include "core/Leb128.h"
#include "dwarf/DwarfCodes.h"
#include "dwarf/Forms.h"

namespace dwc {

std::optional<AttributeValue> DieNode::findAttribute(uint32_t name, bool swap) const
{
    const std::span<const uint8_t> b = bytes();
    ByteCursor cursor(const_cast<uint8_t*>(b.data()), int32_t(b.size()), swap);
    readUleb128(cursor);
    const AbbrevEntry& entry = effective();
    std::optional<AttributeValue> found;
    if (entry.lookup.get()) {
        // A declaration of many values: the value's place is looked up, and
        // those before it that have no bytes are passed as one.
        const std::optional<size_t> first = entry.firstOf(name);
        AttributeValue value;
        if (first && walkValuesWithBytes(cursor, entry, [](const AttributeValue&) { return true; }, *first) &&
            passDeclaredValue(cursor, entry, *first, value))
            found = value;
        return found;
    }
    // The walk stops once the callback returns false, so a later value of the same name cannot
    // replace the first.
    walkAttributes(cursor, entry, [&](const AttributeValue& value) {
        if (value.name == name) found = value;
        return !found;
    });
    return found;
}

std::optional<uint32_t> DieNode::typeReference(uint32_t unitOffset, bool swap) const
{
    const std::span<const uint8_t> b = bytes();
    // The first value that is either: a look at each, or one pass over a
    // declaration without an index.
    const AbbrevEntry& entry = effective();
    std::optional<uint32_t> name;
    if (entry.lookup.get()) {
        const std::optional<size_t> type = entry.firstOf(dw::AT_type);
        const std::optional<size_t> completed = entry.firstOf(dw::AT_specification);
        // The lower index in the declaration wins: with DW_AT_type at 3 and DW_AT_specification at
        // 1, the specification is followed.
        if (type || completed) name = !completed || (type && *type < *completed) ? dw::AT_type : dw::AT_specification;
    } else {
        for (const AttrSpec& spec : entry.specs)
            if (spec.name == dw::AT_type || spec.name == dw::AT_specification) {
                name = spec.name;
                break;
            }
    }
    if (!name) return std::nullopt;
    const std::optional<AttributeValue> found = findAttribute(*name, swap);
    if (!found) return std::nullopt;
    ByteCursor cursor(const_cast<uint8_t*>(b.data() + found->offset), found->size, swap);
    uint32_t value = 0;
    switch (found->form) {
    // This form already counts from the section's start. The others count from the unit: 0x2d in a
    // unit at 0x100 gives 0x12d.
    case dw::FORM_ref_addr: return cursor.read32();
    case dw::FORM_ref1: value = cursor.read8(); break;
    case dw::FORM_ref2: value = cursor.read16(); break;
    case dw::FORM_ref4: value = cursor.read32(); break;
    case dw::FORM_ref_udata: value = readUleb128(cursor); break;
    default: return std::nullopt;
    }
    if (cursor.overrun()) return std::nullopt;
    return unitOffset + value;
}

DieNode::DieNode(DieNode&& other) noexcept
    : abbrev(other.abbrev), nextSibling(other.nextSibling), inputOffset(other.inputOffset),
      newOffset(other.newOffset), size_(other.size_), data_(other.data_)
{
    // Leaves other without the owned flag, so that its destructor does not free the bytes this
    // node took over.
    other.data_ = nullptr;
    other.size_ = 0;
}

DieNode::~DieNode()
{
    if (owned()) delete[] data_;
}

// Taking 2 bytes at offset 4 out of 10 and putting 1 in their place keeps 4 before and 4 after, 9
// in all. The old bytes are freed after the copying, so with may view this node's own bytes.
void DieNode::replaceBytes(int32_t offset, int32_t size, std::span<const uint8_t> with)
{
    // Made in place in the node's new copy.
    const size_t before = size_t(offset), after = bytes().size() - before - size_t(size);
    const size_t length = before + with.size() + after;
    auto* copy = new uint8_t[std::max<size_t>(length, 1)];
    std::copy(data_, data_ + before, copy);
    std::copy(with.begin(), with.end(), copy + before);
    std::copy(data_ + before + size_t(size), data_ + before + size_t(size) + after, copy + before + with.size());
    if (owned()) delete[] data_;
    data_ = copy;
    size_ = (uint32_t(length) & SIZE_MASK) | OWNED | (size_ & HAS_CHILD);
}

bool DieNode::removeAttribute(uint32_t name, bool swap)
{
    const std::optional<AttributeValue> found = findAttribute(name, swap);
    if (!found) return false;
    replaceBytes(found->offset, found->size, {});
    return true;
}

void DieNode::setAbbrev(const AbbrevEntry* entry)
{
    const std::span<const uint8_t> b = bytes();
    // The swap flag does not matter here, as a LEB128 number has no byte order. The new code may
    // differ in length: 127 takes one byte, 128 two.
    ByteCursor cursor(const_cast<uint8_t*>(b.data()), int32_t(b.size()), false);
    readUleb128(cursor);
    std::vector<uint8_t> code;
    appendUleb128(code, entry->code);
    replaceBytes(0, cursor.position(), code);
    abbrev = entry;
}

DieNode DieNode::copy() const
{
    DieNode node;
    node.abbrev = abbrev;
    // Filling an empty node makes it own its bytes, so a copy counts as changed. The child flag
    // stays clear.
    node.replaceBytes(0, 0, bytes());
    return node;
}

}  // namespace dwc
