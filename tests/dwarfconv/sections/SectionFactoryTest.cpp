/*
 * Checks which kind a section gets from its name, type and offset, whether it is given its
 * neighbours, and the exact warning for a rejected header. One table of cases feeds a single loop,
 * and rows that name no parse run as the first one. The re-parse gives fewer names a kind of their
 * own.
 */
#include "passes/SectionFactory.h"

#include <gtest/gtest.h>

namespace dwc {
namespace {

// In the first parse a known name with a wrong type or a zero offset falls back to Plain, mostly
// with a warning; ".shstrtab" and ".debug_types" fall back silently. Names must match whole, so
// ".debug_infox" is Plain.
TEST(SectionFactoryTest, KnownSectionsNeedTheirTypeAndAnOffset)
{
    struct Case {
        const char* name;
        uint32_t type;
        uint32_t offset;
        SectionKind kind;
        // False in just the rows that expect a warning: a rejected header also loses its
        // neighbours.
        bool neighbours;
        const char* warning;
        // Has to stay the last member: the rows are filled by position, and those of the first
        // parse leave it out.
        SectionTable table = SectionTable::Parse;
    } cases[] = {
        {".debug_info", 1, 0x40, SectionKind::DebugInfo, true, ""},
        {".debug_line", 8, 0x40, SectionKind::Plain, false,
         "Warning, Rejecting illegal debug_line section header with sh_type=8   sh_offset=0x40\n"},
        {".debug_str", 1, 0, SectionKind::Plain, false,
         "Warning, Rejecting illegal debug_str section header with sh_type=1   sh_offset=0x0\n"},
        {".symtab", 2, 0x100, SectionKind::SymTab, true, ""},
        {".symtab", 1, 0xAB, SectionKind::Plain, false,
         "Warning, Rejecting illegal symtab section header with sh_type=1   sh_offset=0xab\n"},
        {".strtab", 3, 0x10, SectionKind::StringTable, true, ""},
        {".shstrtab", 1, 0x10, SectionKind::Plain, true, ""},
        {".debug_infox", 1, 0x10, SectionKind::Plain, true, ""},
        // A type-unit section of another type is copied as before, without a
        // warning.
        {".debug_types", 1, 0x40, SectionKind::DebugTypes, true, ""},
        {".debug_types", 8, 0x40, SectionKind::Plain, true, ""},
        {"P", 1, 0x10, SectionKind::Plain, true, ""},
        // The re-parse makes only the sections its DSP rewrite reads, and
        // names no rejected header of another section again.
        {".debug_info", 1, 0x40, SectionKind::DebugInfo, true, "", SectionTable::Reparse},
        {".debug_line", 8, 0x40, SectionKind::Plain, false,
         "Warning, Rejecting illegal debug_line section header with sh_type=8   sh_offset=0x40\n",
         SectionTable::Reparse},
        {".debug_frame", 1, 0x40, SectionKind::Plain, true, "", SectionTable::Reparse},
        {".debug_frame", 8, 0x40, SectionKind::Plain, true, "", SectionTable::Reparse},
        {".debug_pubnames", 1, 0x40, SectionKind::Plain, true, "", SectionTable::Reparse},
        {".debug_types", 1, 0x40, SectionKind::Plain, true, "", SectionTable::Reparse},
        {".debug_str", 1, 0x40, SectionKind::DebugStr, true, "", SectionTable::Reparse},
        {".debug_str", 1, 0, SectionKind::Plain, true, "", SectionTable::Reparse},
        {".strtab", 3, 0x10, SectionKind::StringTable, true, "", SectionTable::Reparse},
    };
    for (const Case& c : cases) {
        SectionHeader h;
        h.type = c.type;
        h.offset = c.offset;
        // The name is passed on its own, so the header's name offset stays unset.
        const SectionChoice choice = classifySection(c.name, h, c.table);
        const bool reparse = c.table == SectionTable::Reparse;
        // The flag prints as 0 or 1 after the name, which tells a first-parse row from a re-parse
        // row of the same name.
        EXPECT_EQ(choice.kind, c.kind) << c.name << reparse;
        EXPECT_EQ(choice.neighbours, c.neighbours) << c.name << reparse;
        EXPECT_EQ(choice.warning, c.warning) << c.name << reparse;
    }
}

}  // namespace
}  // namespace dwc
