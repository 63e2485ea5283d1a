#pragma once
// A string table: the section-name table, ".shstrtab", ".strtab" or
// ".debug_str". Converting the section-name table appends the GNU names that
// the compilers' short section names are written with.
#include <optional>
#include <string_view>
#include <vector>

#include "sections/ElfSection.h"

namespace dwc {

class StringTableSection : public ElfSection {
public:
    StringTableSection(const SectionHeader& header, ImageBytes image, int index);

    // The name starting at offset in the table's input bytes; a name that
    // runs to the table's end stops there, one outside it is empty. Names
    // are measured once: many offsets into one long name cost no more than
    // one.
    std::string_view nameAt(uint32_t offset) const;

    // Before convert: whether ".debug_ranges" is appended too.
    void setRangesNameWanted(bool wanted) { rangesNameWanted_ = wanted; }
    bool convert() override;
    // The offset of ".debug_ranges" once appended.
    std::optional<uint32_t> rangesNameOffset() const { return rangesName_; }

    // The name offset to write for a section named at offset in the old
    // table: "P", "D", "C" and "B" become ".text", ".data", ".rodata" and
    // ".bss" once those are appended.
    uint32_t remapSectionName(uint32_t offset) const;

private:
    static constexpr int NAME_COUNT = 4;  // .text, .data, .rodata, .bss
    std::optional<uint32_t> gnuNames_[NAME_COUNT];
    std::optional<uint32_t> rangesName_;
    bool rangesNameWanted_ = false;
    // Where the table's zero bytes lie, in order; found at the first look-up.
    mutable std::vector<uint32_t> zeros_;
    mutable bool zerosFound_ = false;
};

}  // namespace dwc
