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

// Which sections a parse gives classes of their own: the input's parse all
// known ones; the re-parse of a DSP file or of the final output only those
// its DSP rewrite reads, every other section being a plain one, of which no
// rejected header is reported again.
enum class SectionTable { Parse, Reparse };

SectionChoice classifySection(std::string_view name, const SectionHeader& header,
                              SectionTable table = SectionTable::Parse);

struct CreatedSection {
    std::unique_ptr<ElfSection> object;
    SectionKind kind = SectionKind::Plain;  // Plain when the object has no class of its own
};

// Sections whose class is not built yet are plain sections, copied as they
// are. The debug sections that only their conversion writes are marked
// regenerated: an output image cannot be built while one has no bytes of its
// own.
// machine: the image's e_machine, which decides how debug sections change.
CreatedSection createSection(const SectionChoice& choice, const SectionHeader& header, ImageBytes image, int index,
                             const SectionHeader* nextHeader, bool isLast, uint16_t machine = 0);

}  // namespace dwc
