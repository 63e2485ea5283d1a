#pragma once
// Which class a section of an image becomes, chosen by its name.
#include <memory>
#include <string>
#include <string_view>

#include "sections/ElfSection.h"

namespace dwc {

// The sections an image keeps track of, one of each kind.
enum class SectionKind {
    Plain,
    DebugInfo,
    DebugLoc,
    DebugAbbrev,
    DebugPubnames,
    DebugPubtypes,
    DebugAranges,
    DebugRanges,
    DebugFrame,
    DebugLine,
    SymTab,
    StringTable,  // ".shstrtab" and ".strtab"
    DebugStr,
    DebugTypes,
    Count
};

struct SectionChoice {
    SectionKind kind = SectionKind::Plain;
    // A plain section gets its neighbour's header for the code padding,
    // unless it is a known section whose header was rejected.
    bool neighbours = true;
    std::string warning;  // printed when a known section's header is rejected
    // A known section whose bytes are compressed (SHF_COMPRESSED): a plain
    // section, which the conversion cannot read.
    bool compressed = false;
};

SectionChoice classifySection(std::string_view name, const SectionHeader& header);

struct CreatedSection {
    std::unique_ptr<ElfSection> object;
    SectionKind kind = SectionKind::Plain;  // Plain when the object has no class of its own
};

// Sections whose class is not built yet are plain sections, copied as they
// are.
// machine: the image's e_machine, which decides how debug sections change.
CreatedSection createSection(const SectionChoice& choice, const SectionHeader& header, ImageBytes image, int index,
                             const SectionHeader* nextHeader, bool isLast, uint16_t machine = 0);

}  // namespace dwc
