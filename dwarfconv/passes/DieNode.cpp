#include "passes/DieNode.h"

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
    std::optional<AttributeValue> found;
    walkAttributes(cursor, effective(), [&](const AttributeValue& value) {
        if (value.name == name) found = value;
        return !found;
    });
    return found;
}

std::optional<uint32_t> DieNode::typeReference(uint32_t unitOffset, bool swap) const
{
    const std::span<const uint8_t> b = bytes();
    std::optional<AttributeValue> found;
    for (const AttrSpec& spec : effective().specs) {
        if (spec.name == dw::AT_type || spec.name == dw::AT_specification) {
            found = findAttribute(spec.name, swap);
            break;
        }
    }
    if (!found) return std::nullopt;
    ByteCursor cursor(const_cast<uint8_t*>(b.data() + found->offset), found->size, swap);
    uint32_t value = 0;
    switch (found->form) {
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

void DieNode::makeOwn()
{
    if (!own_) own_ = std::make_unique<std::vector<uint8_t>>(view_.begin(), view_.end());
}

void DieNode::replaceBytes(int32_t offset, int32_t size, std::span<const uint8_t> with)
{
    makeOwn();
    own_->erase(own_->begin() + offset, own_->begin() + offset + size);
    own_->insert(own_->begin() + offset, with.begin(), with.end());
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
    ByteCursor cursor(const_cast<uint8_t*>(b.data()), int32_t(b.size()), false);
    readUleb128(cursor);
    std::vector<uint8_t> code;
    appendUleb128(code, entry->code);
    replaceBytes(0, cursor.position(), code);
    replacement = entry;
}

DieNode DieNode::copy() const
{
    DieNode node;
    node.abbrev = &effective();
    node.staticAddress = staticAddress;
    node.low = low;
    node.high = high;
    node.own_ = std::make_unique<std::vector<uint8_t>>(bytes().begin(), bytes().end());
    return node;
}

}  // namespace dwc
