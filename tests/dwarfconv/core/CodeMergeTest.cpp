/*
 * Checks the plans that join code sections and code segments whose sizes don't end on a 4-byte
 * boundary. The helpers build minimal headers, and each case compares the planned table, what was
 * removed and the warnings. Joining happens in big-endian images only; the same headers in a
 * little-endian image come back unchanged. Sections and segments differ at an unfinished end: a
 * section keeps its size and is reported, while a segment is rounded up without a warning.
 */
#include "core/CodeMerge.h"

#include <gtest/gtest.h>

namespace dwc {
namespace {

SectionHeader code(uint32_t addr, uint32_t size)
{
    SectionHeader h;
    h.flags = elf::SHF_EXECINSTR;
    h.addr = addr;
    h.size = size;
    return h;
}

SectionHeader data(uint32_t addr, uint32_t size)
{
    SectionHeader h = code(addr, size);
    // Without the execute flag the section counts as data, which is never joined in these cases.
    h.flags = 0;
    return h;
}

struct Written {
    uint32_t addr;
    uint32_t size;
};

struct SectionCase {
    const char* title;
    std::vector<SectionHeader> headers;
    bool bigEndian;
    std::vector<Written> table;
    // Indices into the input headers, not into the merged table.
    std::vector<int> removed;
    std::vector<std::string> warnings;
};

TEST(CodeMergeTest, CodeSectionsThatContinueEachOtherAreJoined)
{
    // In the first case 0x1000 + 0x1002 = 0x2002, where the second section starts, and the sizes
    // add up to 0x2000. Across a gap the sizes are still just added: 0x1002 + 0x0FFE gives 0x2000,
    // although the second piece starts at 0x3002. What decides there is the unaligned start; code
    // at the aligned 0x3000 begins a new entry instead. With three pieces the sum is 0x1002 after
    // the second, still unfinished, so the third joins as well and makes 0x1004.
    const SectionCase cases[] = {
        {"continued to a word boundary", {data(0, 0), code(0x1000, 0x1002), code(0x2002, 0x0FFE)}, true,
         {{0, 0}, {0x1000, 0x2000}}, {2}, {}},
        {"little-endian images keep every header", {code(0x1000, 0x1002), code(0x2002, 0x0FFE)}, false,
         {{0x1000, 0x1002}, {0x2002, 0x0FFE}}, {}, {}},
        {"data after unfinished code", {code(0x1000, 0x1002), data(0x2002, 8)}, true,
         {{0x1000, 0x1002}, {0x2002, 8}}, {}, {"warning: Code section size (0x1002) not a multiple of 4\n"}},
        {"a gap is reported and merged anyway", {code(0x1000, 0x1002), code(0x3002, 0x0FFE)}, true,
         {{0x1000, 0x2000}}, {1}, {"warning: Code sections at 0x1000 and 0x3002 are not connected\n"}},
        {"three pieces", {code(0x1000, 0x1001), code(0x2001, 0x1), code(0x2002, 0x2)}, true, {{0x1000, 0x1004}},
         {1, 2}, {}},
        {"aligned code after unfinished code starts anew", {code(0x1000, 0x1002), code(0x3000, 0x10)}, true,
         {{0x1000, 0x1002}, {0x3000, 0x10}}, {}, {"warning: Code sections at 0x1000 and 0x3000 are not connected\n"}},
        {"unfinished code at the end", {data(0, 4), code(0x1000, 0x1002)}, true, {{0, 4}, {0x1000, 0x1002}}, {},
         {"warning: Code section size (0x1002) not a multiple of 4\n"}},
    };
    for (const SectionCase& c : cases) {
        const SectionMerge merge = planSectionMerge(c.headers, c.bigEndian);
        // Stops here on a mismatch, as the loop below indexes both tables by the expected size.
        ASSERT_EQ(merge.table.size(), c.table.size()) << c.title;
        for (size_t i = 0; i < c.table.size(); ++i) {
            EXPECT_EQ(merge.table[i].addr, c.table[i].addr) << c.title;
            EXPECT_EQ(merge.table[i].size, c.table[i].size) << c.title;
        }
        EXPECT_EQ(merge.removed, c.removed) << c.title;
        EXPECT_EQ(merge.warnings, c.warnings) << c.title;
        // Each input header is either kept or listed as removed, so none is lost or counted twice.
        EXPECT_EQ(merge.table.size() + merge.removed.size(), c.headers.size()) << c.title;
    }
}

TEST(CodeMergeTest, IndicesPastMergedSectionsMoveDown)
{
    const SectionMerge merge =
        planSectionMerge({data(0, 0), code(0x1000, 0x1002), code(0x2002, 0x0FFE), data(0x3000, 4), data(0, 4)}, true);
    ASSERT_EQ(merge.removed, std::vector<int>{2});
    EXPECT_EQ(renumberSectionIndex(1, merge), 1u);
    EXPECT_EQ(renumberSectionIndex(2, merge), 1u);  // joined the section before it
    EXPECT_EQ(renumberSectionIndex(3, merge), 2u);
    EXPECT_EQ(renumberSectionIndex(4, merge), 3u);
}

ProgramHeader segment(uint32_t flags, uint32_t paddr, uint32_t filesz, uint32_t memsz)
{
    ProgramHeader p;
    p.type = elf::PT_LOAD;
    p.flags = flags;
    // Equal addresses, so these cases can't tell which of the two the plan compares.
    p.vaddr = p.paddr = paddr;
    p.filesz = filesz;
    p.memsz = memsz;
    return p;
}

TEST(CodeMergeTest, CodeSegmentsAreJoinedAndUnfinishedOnesRounded)
{
    struct Case {
        const char* title;
        std::vector<ProgramHeader> headers;
        std::vector<ProgramHeader> table;
        // A count here, whereas the section plan lists the indices it removed.
        int removed;
        size_t warnings;
    } cases[] = {
        {"joined", {segment(5, 0x8000, 0x102, 0x102), segment(5, 0x8102, 0xFE, 0xFE), segment(6, 0xA000, 8, 12)},
         {segment(5, 0x8000, 0x200, 0x200), segment(6, 0xA000, 8, 12)}, 1, 0},
        {"rounded with its padding in the file", {segment(5, 0x9000, 0x2A, 0x2A), segment(6, 0xA000, 8, 8)},
         {segment(5, 0x9000, 0x2C, 0x2C), segment(6, 0xA000, 8, 8)}, 0, 0},
        {"rounded in memory only", {segment(5, 0x9000, 0x20, 0x2A)}, {segment(5, 0x9000, 0x20, 0x2C)}, 0, 0},
        {"not connected", {segment(5, 0x8000, 0x102, 0x102), segment(5, 0x9002, 0xFE, 0xFE)},
         {segment(5, 0x8000, 0x200, 0x200)}, 1, 1},
    };
    for (const Case& c : cases) {
        const ProgramMerge merge = planProgramMerge(c.headers, true);
        ASSERT_EQ(merge.table.size(), c.table.size()) << c.title;
        for (size_t i = 0; i < c.table.size(); ++i) {
            EXPECT_EQ(merge.table[i].paddr, c.table[i].paddr) << c.title;
            EXPECT_EQ(merge.table[i].filesz, c.table[i].filesz) << c.title;
            EXPECT_EQ(merge.table[i].memsz, c.table[i].memsz) << c.title;
        }
        EXPECT_EQ(merge.removed, c.removed) << c.title;
        EXPECT_EQ(merge.warnings.size(), c.warnings) << c.title;
    }
    // The first case again as little-endian: nothing is joined, and 0x102 isn't rounded up to
    // 0x104 either.
    const ProgramMerge little = planProgramMerge(cases[0].headers, false);
    EXPECT_EQ(little.removed, 0);
    EXPECT_EQ(little.table[0].memsz, 0x102u);
}

}  // namespace
}  // namespace dwc
