/*
 * Decides from a section's name and header which class it gets, then builds the object.
 * classifySection searches a table and returns a SectionChoice, which createSection turns into an
 * object and, for some kinds, marks as regenerated. A known name alone is not enough: a header of
 * another type, a zero file offset or compressed contents leave the section plain. Any warning
 * text travels in the choice and is not printed here.
 */
#include "passes/SectionFactory.h"

#include "core/Format.h"
#include "passes/DebugFrameSection.h"
#include "passes/DebugLineSection.h"
#include "passes/DebugLocSection.h"
#include "passes/DebugAbbrevSection.h"
#include "passes/DebugArangesSection.h"
#include "passes/DebugInfoSection.h"
#include "passes/DebugRangesSection.h"
#include "passes/DebugTypesSection.h"
#include "passes/NameTableSection.h"
#include "sections/StringTableSection.h"
#include "sections/SymTabSection.h"

namespace dwc {

namespace {

// What the re-parse makes of a known section.
enum class Reread {
    // The name is enough for this: the header is not examined, so neither a warning nor the
    // compressed flag can result.
    No,       // a plain section
    Yes,      // its class, a rejected header reported
    // On a re-parse a rejected header leaves the default choice, so the plain section still gets
    // its neighbour's header.
    Quietly,  // its class, a rejected header not reported again
};

// One row of the table. The type must equal the header's sh_type for the section to get its kind.
struct KnownSection {
    const char* name;
    uint32_t type;
    SectionKind kind;
    const char* label;  // in the rejection warning; null: no warning, a plain section
    Reread reread;
};

// Compared in this order, exactly. The re-parse reads the symbols' names and
// the label names of DW_FORM_strp besides the sections it rewrites.
constexpr KnownSection KNOWN_SECTIONS[] = {
    {".debug_info", elf::SHT_PROGBITS, SectionKind::DebugInfo, "debug_info", Reread::Yes},
    {".debug_loc", elf::SHT_PROGBITS, SectionKind::DebugLoc, "debug_loc", Reread::Yes},
    {".debug_abbrev", elf::SHT_PROGBITS, SectionKind::DebugAbbrev, "debug_abbrev", Reread::Yes},
    {".debug_pubnames", elf::SHT_PROGBITS, SectionKind::DebugPubnames, "debug_pubnames", Reread::No},
    {".debug_pubtypes", elf::SHT_PROGBITS, SectionKind::DebugPubtypes, "debug_pubtypes", Reread::No},
    {".debug_aranges", elf::SHT_PROGBITS, SectionKind::DebugAranges, "debug_aranges", Reread::No},
    {".debug_ranges", elf::SHT_PROGBITS, SectionKind::DebugRanges, "debug_ranges", Reread::Yes},
    {".debug_frame", elf::SHT_PROGBITS, SectionKind::DebugFrame, "debug_frame", Reread::No},
    {".debug_line", elf::SHT_PROGBITS, SectionKind::DebugLine, "debug_line", Reread::Yes},
    {".symtab", elf::SHT_SYMTAB, SectionKind::SymTab, "symtab", Reread::Yes},
    {".shstrtab", elf::SHT_STRTAB, SectionKind::StringTable, nullptr, Reread::Yes},
    {".strtab", elf::SHT_STRTAB, SectionKind::StringTable, nullptr, Reread::Yes},
    {".debug_str", elf::SHT_PROGBITS, SectionKind::DebugStr, "debug_str", Reread::Quietly},
    {".debug_types", elf::SHT_PROGBITS, SectionKind::DebugTypes, nullptr, Reread::No},
};

// The sections whose output only their conversion makes.
bool regeneratedKind(SectionKind kind)
{
    // A new kind falls under default and is not marked, so one whose output comes only from its
    // conversion must be added here.
    switch (kind) {
    case SectionKind::DebugInfo:
    case SectionKind::DebugPubnames:
    case SectionKind::DebugPubtypes:
    case SectionKind::DebugAranges:
    case SectionKind::DebugFrame:
    case SectionKind::DebugLine:
        return true;
    default:
        return false;
    }
}

// Pairs each object with its kind. Only the frame, line and location classes take the machine, and
// only a plain section uses nextHeader and isLast.
CreatedSection createObject(const SectionChoice& choice, const SectionHeader& header, ImageBytes image, int index,
                            const SectionHeader* nextHeader, bool isLast, uint16_t machine)
{
    switch (choice.kind) {
    case SectionKind::SymTab:
        return {std::make_unique<SymTabSection>(header, image, index), choice.kind};
    case SectionKind::StringTable:
    // Both kinds share a class, so the returned kind is what still tells them apart.
    case SectionKind::DebugStr:
        return {std::make_unique<StringTableSection>(header, image, index), choice.kind};
    case SectionKind::DebugRanges:
        return {std::make_unique<DebugRangesSection>(header, image, index), choice.kind};
    case SectionKind::DebugFrame:
        return {std::make_unique<DebugFrameSection>(header, image, index, machine), choice.kind};
    case SectionKind::DebugLine:
        return {std::make_unique<DebugLineSection>(header, image, index, machine), choice.kind};
    case SectionKind::DebugLoc:
        return {std::make_unique<DebugLocSection>(header, image, index, machine), choice.kind};
    case SectionKind::DebugPubnames:
    case SectionKind::DebugPubtypes:
        return {std::make_unique<NameTableSection>(header, image, index), choice.kind};
    case SectionKind::DebugInfo:
        return {std::make_unique<DebugInfoSection>(header, image, index), choice.kind};
    case SectionKind::DebugAbbrev:
        return {std::make_unique<DebugAbbrevSection>(header, image, index), choice.kind};
    case SectionKind::DebugAranges:
        return {std::make_unique<DebugArangesSection>(header, image, index), choice.kind};
    case SectionKind::DebugTypes:
        return {std::make_unique<DebugTypesSection>(header, image, index), choice.kind};
    case SectionKind::Plain:
        // The kind is left out of the braces here and below, so it takes its default, Plain.
        if (choice.neighbours) return {std::make_unique<ElfSection>(header, image, index, nextHeader, isLast)};
        return {std::make_unique<ElfSection>(header, image, index)};
    default:
        return {std::make_unique<ElfSection>(header, image, index)};
    }
}

}  // namespace

// The first row with the name settles the choice, and the tests inside it run in a fixed order:
// re-parse, compression, valid header, rejection.
SectionChoice classifySection(std::string_view name, const SectionHeader& header, SectionTable table)
{
    const bool reparse = table == SectionTable::Reparse;
    for (const KnownSection& known : KNOWN_SECTIONS) {
        // The whole name must match, so a name such as ".debug_info.x" is not known and ends as a
        // plain section.
        if (name != known.name) continue;
        SectionChoice choice;
        if (reparse && known.reread == Reread::No) return choice;
        // Tested before the valid case, since a compressed section has the right type and offset
        // too and would otherwise get a class that reads its bytes as they lie. The kind stays
        // Plain and no warning is made.
        if (header.type == known.type && header.offset != 0 && header.isCompressed()) {
            choice.neighbours = false;
            choice.compressed = true;
        } else if (header.type == known.type && header.offset != 0) {
            choice.kind = known.kind;
        } else if (known.label && !(reparse && known.reread == Reread::Quietly)) {
            choice.neighbours = false;
            choice.warning = formatText("Warning, Rejecting illegal %s section header with sh_type=%d   sh_offset=0x%x\n",
                                        known.label, int(header.type), header.offset);
        }
        return choice;
    }
    // An unknown name gives the defaults: plain, with its neighbour's header and no warning.
    return {};
}

CreatedSection createSection(const SectionChoice& choice, const SectionHeader& header, ImageBytes image, int index,
                             const SectionHeader* nextHeader, bool isLast, uint16_t machine)
{
    CreatedSection created = createObject(choice, header, image, index, nextHeader, isLast, machine);
    // Goes by the kind of the object made, not by the name: a ".debug_info" whose header was
    // rejected is Plain by now and is not marked.
    if (regeneratedKind(created.kind)) created.object->markRegenerated();
    return created;
}

}  // namespace dwc
