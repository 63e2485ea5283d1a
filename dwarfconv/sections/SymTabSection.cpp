#include "sections/SymTabSection.h"

#include "core/Endian.h"

namespace dwc {

bool SymTabSection::loadSymbols(uint32_t sectionCount)
{
    if (header().link >= sectionCount || header().entsize != elf::SYM_SIZE) return false;
    ByteCursor& cursor = input();
    cursor.skip(-int64_t(cursor.position()));
    cursor.skip(int64_t(header().info) * elf::SYM_SIZE);
    symbols_.clear();
    while (cursor.remaining() >= int32_t(elf::SYM_SIZE)) {
        Symbol s;
        s.name = cursor.read32();
        s.value = cursor.read32();
        s.size = cursor.read32();
        s.info = cursor.read8();
        s.other = cursor.read8();
        s.shndx = cursor.read16();
        symbols_.push_back(s);
    }
    loaded_ = true;
    return true;
}

void SymTabSection::renumberSections(const SectionMerge& merge)
{
    if (merge.removed.empty() || header().entsize != elf::SYM_SIZE) return;
    const ByteCursor& from = output();
    std::vector<uint8_t> bytes(from.data(), from.data() + from.length());
    const bool be = image().bigEndian;
    for (size_t at = 0; at + elf::SYM_SIZE <= bytes.size(); at += elf::SYM_SIZE) {
        uint8_t* field = bytes.data() + at + 14;
        const uint16_t shndx = load16(field, be);
        if (shndx != 0 && shndx < elf::SHN_LORESERVE) store16(field, uint16_t(renumberSectionIndex(shndx, merge)), be);
    }
    setOwnOutput(std::move(bytes));
}

}  // namespace dwc
