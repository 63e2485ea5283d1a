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

struct KnownSection {
    const char* name;
    uint32_t type;
    SectionKind kind;
    const char* label;  // in the rejection warning; null: no warning, a plain section
};

// Compared in this order, exactly.
constexpr KnownSection KNOWN_SECTIONS[] = {
    {".debug_info", elf::SHT_PROGBITS, SectionKind::DebugInfo, "debug_info"},
    {".debug_loc", elf::SHT_PROGBITS, SectionKind::DebugLoc, "debug_loc"},
    {".debug_abbrev", elf::SHT_PROGBITS, SectionKind::DebugAbbrev, "debug_abbrev"},
    {".debug_pubnames", elf::SHT_PROGBITS, SectionKind::DebugPubnames, "debug_pubnames"},
    {".debug_pubtypes", elf::SHT_PROGBITS, SectionKind::DebugPubtypes, "debug_pubtypes"},
    {".debug_aranges", elf::SHT_PROGBITS, SectionKind::DebugAranges, "debug_aranges"},
    {".debug_ranges", elf::SHT_PROGBITS, SectionKind::DebugRanges, "debug_ranges"},
    {".debug_frame", elf::SHT_PROGBITS, SectionKind::DebugFrame, "debug_frame"},
    {".debug_line", elf::SHT_PROGBITS, SectionKind::DebugLine, "debug_line"},
    {".symtab", elf::SHT_SYMTAB, SectionKind::SymTab, "symtab"},
    {".shstrtab", elf::SHT_STRTAB, SectionKind::StringTable, nullptr},
    {".strtab", elf::SHT_STRTAB, SectionKind::StringTable, nullptr},
    {".debug_str", elf::SHT_PROGBITS, SectionKind::DebugStr, "debug_str"},
    {".debug_types", elf::SHT_PROGBITS, SectionKind::DebugTypes, nullptr},
};

}  // namespace

SectionChoice classifySection(std::string_view name, const SectionHeader& header)
{
    for (const KnownSection& known : KNOWN_SECTIONS) {
        if (name != known.name) continue;
        SectionChoice choice;
        if (header.type == known.type && header.offset != 0 && header.isCompressed()) {
            choice.neighbours = false;
            choice.compressed = true;
        } else if (header.type == known.type && header.offset != 0) {
            choice.kind = known.kind;
        } else if (known.label) {
            choice.neighbours = false;
            choice.warning = formatText("Warning, Rejecting illegal %s section header with sh_type=%d   sh_offset=0x%x\n",
                                        known.label, int(header.type), header.offset);
        }
        return choice;
    }
    return {};
}

CreatedSection createSection(const SectionChoice& choice, const SectionHeader& header, ImageBytes image, int index,
                             const SectionHeader* nextHeader, bool isLast, uint16_t machine)
{
    switch (choice.kind) {
    case SectionKind::SymTab:
        return {std::make_unique<SymTabSection>(header, image, index), choice.kind};
    case SectionKind::StringTable:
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
        if (choice.neighbours) return {std::make_unique<ElfSection>(header, image, index, nextHeader, isLast)};
        return {std::make_unique<ElfSection>(header, image, index)};
    default:
        return {std::make_unique<ElfSection>(header, image, index)};
    }
}

}  // namespace dwc
