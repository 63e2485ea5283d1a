#include "passes/DebugAbbrevSection.h"

namespace dwc {

DebugAbbrevSection::DebugAbbrevSection(const SectionHeader& header, ImageBytes image, int index)
    : ElfSection(header, image, index)
{
    ByteCursor cursor = input();
    while (cursor.remaining() > 0) {
        auto table = std::make_unique<AbbrevTable>();
        if (table->parse(cursor) == 0) break;
        tables_.push_back(std::move(table));
        if (cursor.overrun()) break;
    }
}

bool DebugAbbrevSection::convert()
{
    std::vector<uint8_t> out;
    out.reserve(size_t(input().length()) + 64);
    for (const auto& table : tables_) table->write(out);
    setOwnOutput(std::move(out));
    return true;
}

AbbrevTable* DebugAbbrevSection::tableAt(uint32_t offset)
{
    for (const auto& table : tables_)
        if (table->holds(offset)) return table.get();
    return nullptr;
}

}  // namespace dwc
