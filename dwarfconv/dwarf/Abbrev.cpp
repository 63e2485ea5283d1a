#include "dwarf/Abbrev.h"

#include <algorithm>

#include "core/Leb128.h"

namespace dwc {

bool AbbrevEntry::has(uint32_t name) const
{
    return std::any_of(specs.begin(), specs.end(), [name](const AttrSpec& s) { return s.name == name; });
}

bool AbbrevEntry::sameShape(const AbbrevEntry& other) const
{
    return tag == other.tag && hasChildren() == other.hasChildren() && specs == other.specs;
}

void AbbrevEntry::write(std::vector<uint8_t>& out) const
{
    appendUleb128(out, code);
    appendUleb128(out, tag);
    out.push_back(children);
    for (const AttrSpec& spec : specs) {
        appendUleb128(out, spec.name);
        appendUleb128(out, spec.form);
    }
    out.push_back(0);
    out.push_back(0);
}

int AbbrevTable::parse(ByteCursor& cursor)
{
    inputOffset_ = uint32_t(cursor.position());
    int count = 0;
    while (cursor.remaining() > 0) {
        auto entry = std::make_unique<AbbrevEntry>();
        entry->code = readUleb128(cursor);
        if (entry->code == 0) break;
        entry->tag = readUleb128(cursor);
        entry->children = cursor.read8();
        while (cursor.remaining() > 0) {
            AttrSpec spec;
            spec.name = readUleb128(cursor);
            spec.form = readUleb128(cursor);
            if (spec.name == 0 && spec.form == 0) break;
            entry->specs.push_back(spec);
        }
        if (cursor.overrun()) break;
        append(std::move(entry));
        ++count;
    }
    inputLength_ = uint32_t(cursor.position()) - inputOffset_;
    return count;
}

void AbbrevTable::write(std::vector<uint8_t>& out)
{
    newOffset_ = int64_t(out.size());
    for (const auto& entry : entries_) entry->write(out);
    out.push_back(0);
}

const AbbrevEntry* AbbrevTable::find(uint32_t code) const
{
    if (code < byDenseCode_.size()) return byDenseCode_[code];
    const auto found = byCode_.find(code);
    return found == byCode_.end() ? nullptr : found->second;
}

AbbrevEntry AbbrevTable::cloneEntry(const AbbrevEntry& entry, int64_t tag) const
{
    AbbrevEntry clone = entry;
    clone.code = maxCode_ + 1;
    if (tag >= 0) clone.tag = uint32_t(tag);
    return clone;
}

const AbbrevEntry* AbbrevTable::intern(AbbrevEntry candidate)
{
    for (const auto& entry : entries_)
        if (entry->sameShape(candidate)) return entry.get();
    append(std::make_unique<AbbrevEntry>(std::move(candidate)));
    return entries_.back().get();
}

void AbbrevTable::append(std::unique_ptr<AbbrevEntry> entry)
{
    maxCode_ = std::max(maxCode_, entry->code);
    entry->index = uint32_t(entries_.size());
    // The first entry of a code is the one found.
    if (entry->code < DENSE_CODES) {
        if (entry->code >= byDenseCode_.size()) byDenseCode_.resize(entry->code + 1, nullptr);
        if (!byDenseCode_[entry->code]) byDenseCode_[entry->code] = entry.get();
    } else {
        byCode_.emplace(entry->code, entry.get());
    }
    entries_.push_back(std::move(entry));
}

}  // namespace dwc
