#include "passes/DebugAbbrevSection.h"

namespace dwc {

DebugAbbrevSection::DebugAbbrevSection(const SectionHeader& header, ImageBytes image, int index)
    : ElfSection(header, image, index)
{
}

std::deque<AbbrevTable>& DebugAbbrevSection::tables()
{
    if (read_) return tables_;
    tables_.clear();
    ByteCursor cursor = input();
    while (cursor.remaining() > 0) {
        if (tables_.emplace_back().parse(cursor) == 0) {
            tables_.pop_back();
            break;
        }
        if (cursor.overrun()) break;
    }
    read_ = true;
    return tables_;
}

bool DebugAbbrevSection::convert()
{
    std::vector<uint8_t> out;
    out.reserve(size_t(input().length()) + 64);
    for (AbbrevTable& table : tables()) table.write(out);
    // What the tables gained is a small share of them: the output keeps no
    // more room than it fills (a copy, as a shrink may keep the room).
    if (out.capacity() > out.size()) out = std::vector<uint8_t>(out.begin(), out.end());
    setOwnOutput(std::move(out));
    return true;
}

AbbrevTable* DebugAbbrevSection::tableAt(uint32_t offset)
{
    // The tables follow each other in the section: one table at most holds
    // offset, the last one that starts at or before it. Units mostly name
    // the table the one before named, or the next one: those are looked at
    // before a search, by index, as a step of a deque's iterator costs more
    // than a look-up.
    std::deque<AbbrevTable>& all = tables();
    for (size_t k = lastFound_; k < all.size() && k <= lastFound_ + 1; ++k)
        if (all[k].holds(offset)) return &all[lastFound_ = k];
    size_t low = 0, high = all.size();
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (all[middle].inputOffset() <= offset)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == 0) return nullptr;
    if (!all[low - 1].holds(offset)) return nullptr;
    lastFound_ = low - 1;
    return &all[lastFound_];
}

}  // namespace dwc
