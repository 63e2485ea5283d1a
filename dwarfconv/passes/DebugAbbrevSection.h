#pragma once
// ".debug_abbrev" held as editable tables, written back in their old order.
#include <deque>

#include "dwarf/Abbrev.h"
#include "sections/ElfSection.h"

namespace dwc {

class DebugAbbrevSection : public ElfSection {
public:
    // The tables are read by readContents, or when first asked for: a
    // section that a later one of its name replaces is never read. A lone 0
    // where a table should start ends them.
    DebugAbbrevSection(const SectionHeader& header, ImageBytes image, int index);

    void readContents() override { tables(); }

    // Writes every table again, each recording where it landed.
    bool convert() override;

    // The first table whose input bytes hold offset, or null.
    AbbrevTable* tableAt(uint32_t offset);
    // In a deque, which keeps each where it is as more come and takes no
    // block of its own for each: an image of many units may have a small
    // table for each.
    std::deque<AbbrevTable>& tables();

private:
    std::deque<AbbrevTable> tables_;
    size_t lastFound_ = 0;  // in tables_, of the table tableAt gave last
    bool read_ = false;
};

}  // namespace dwc
