#include "passes/DebugAbbrevSection.h"

#include <algorithm>

namespace dwc {

DebugAbbrevSection::DebugAbbrevSection(const SectionHeader& header, ImageBytes image, int index)
    : ElfSection(header, image, index)
{
}

const std::vector<std::unique_ptr<AbbrevTable>>& DebugAbbrevSection::tables()
{
    if (read_) return tables_;
    tables_.clear();
    ByteCursor cursor = input();
    while (cursor.remaining() > 0) {
        auto table = std::make_unique<AbbrevTable>();
        if (table->parse(cursor) == 0) break;
        tables_.push_back(std::move(table));
        if (cursor.overrun()) break;
    }
    read_ = true;
    return tables_;
}

bool DebugAbbrevSection::convert()
{
    std::vector<uint8_t> out;
    out.reserve(size_t(input().length()) + 64);
    for (const auto& table : tables()) table->write(out);
    setOwnOutput(std::move(out));
    return true;
}

AbbrevTable* DebugAbbrevSection::tableAt(uint32_t offset)
{
    // The tables follow each other in the section: the last one that starts
    // at or before offset is the only one that can hold it.
    const auto& all = tables();
    const auto after = std::upper_bound(all.begin(), all.end(), offset,
                                        [](uint32_t at, const auto& table) { return at < table->inputOffset(); });
    if (after == all.begin()) return nullptr;
    AbbrevTable* table = (after - 1)->get();
    return table->holds(offset) ? table : nullptr;
}

}  // namespace dwc
