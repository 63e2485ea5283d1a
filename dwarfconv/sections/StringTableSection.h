#pragma once
// A string table: the section-name table, ".shstrtab", ".strtab" or
// ".debug_str". Converting the section-name table appends the GNU names that
// the compilers' short section names are written with.
#include <optional>
#include <string_view>
#include <utility>

#include "sections/ElfSection.h"
#include "sections/NameEnds.h"

namespace dwc {

class StringTableSection : public ElfSection {
public:
    StringTableSection(const SectionHeader& header, ImageBytes image, int index);

    // The name starting at offset in the table's input bytes as they are
    // now; a name that runs to the table's end stops there, one outside it
    // is empty. Long names are measured once: many offsets into one cost no
    // more than one, and what is kept of them is no larger than the table.
    std::string_view nameAt(uint32_t offset) const;
    // The image's bytes [at, at + count) were rewritten in place, by a pass
    // over another section that shares them: the names there are measured
    // again.
    void rewritten(const uint8_t* at, size_t count);
    // The table's offsets [from, to) of the image's bytes [at, at + count);
    // none when they hold none of the table's bytes.
    std::optional<std::pair<uint32_t, uint32_t>> offsetsOf(const uint8_t* at, size_t count) const;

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
    mutable NameEnds ends_;
};

}  // namespace dwc
