/*
 * Converts small ELF32 images built in memory and checks the headers, names, bytes and messages
 * that come out. A test fills an ElfBuilder with sections and segments, calls build() for the
 * input bytes and convertFile() for the Conversion, then reads the output back through the same
 * builder. build() has to come before b.shoff or b.offsets are used to patch the input. Header 0
 * is the null section, so input header i stands for b.sections[i - 1] and the section-name table
 * follows the last of them; where two code sections merge, the later headers move down by one.
 */
#include <gtest/gtest.h>

#include "dwarfconv/image/ImageHarness.h"

namespace dwc::test {
namespace {

// The order is that of the ten 32-bit words of a section header, because the enumerators are
// passed to sectionField as word numbers. OFFSET is 4, so it lies at byte 16 of a header, which is
// where the tests that patch an input write.
enum Field { NAME, TYPE, FLAGS, ADDR, OFFSET, SIZE, LINK, INFO, ALIGN, ENTSIZE };

// The range has to lie inside the file. Callers take it from the output's own headers, so they
// first make sure that an image was built.
std::vector<uint8_t> bytesAt(const std::vector<uint8_t>& file, uint32_t offset, uint32_t size)
{
    return std::vector<uint8_t>(file.begin() + offset, file.begin() + offset + size);
}

// The link is the header index of the string table that belongs to the symbols. It is a reference
// by number, so it has to be renumbered when sections in front of its target merge.
TestSection symtab(uint32_t link)
{
    TestSection s;
    s.name = ".symtab";
    s.type = 2;
    s.entsize = 16;
    s.link = link;
    // Two entries of 16 bytes, in agreement with entsize.
    s.data.assign(32, 0);
    return s;
}

// Code split at 0x2002 into two sections, then a symbol table and its
// string table.
ElfBuilder splitCode(bool big, uint16_t machine)
{
    ElfBuilder b;
    b.bigEndian = big;
    b.machine = machine;
    // The code covers 0x1000 + 0x1002 = 0x2002, exactly where .text2 begins, and 0x1002 + 0x0FFE =
    // 0x2000. Neither size is a multiple of 4, but their sum is.
    b.add(codeSection("P", 0x1000, 0x1002));
    b.add(codeSection(".text2", 0x2002, 0x0FFE));
    // Header 4 is .strtab: the null section is 0, the two code sections are 1 and 2, and this
    // table is 3.
    b.add(symtab(4));
    TestSection strtab = dataSection(".strtab", 0, 5);
    strtab.type = 3;
    b.add(strtab);
    return b;
}

// The split that merges in big-endian code stays two sections here. Only names and layout may
// change, so the count of headers and the index of the names table must equal the input's.
TEST(ElfImageOutputTest, LittleEndianSectionsAreLaidOutAnewAndNeverMerged)
{
    ElfBuilder b = splitCode(false, 40);
    const std::vector<uint8_t> input = b.build();
    const Conversion run = convertFile(input);
    ASSERT_TRUE(run.built);
    EXPECT_EQ(run.printed, "No segments needed LMA fixes\n");
    EXPECT_EQ(b.get16(run.output, 48), b.get16(input, 48));
    EXPECT_EQ(b.get16(run.output, 50), b.get16(input, 50));
    // NAME, OFFSET and SIZE are left out of the comparison, since the names table is rewritten and
    // grows and the sections are laid out again. The loop includes header 5, the names table
    // itself.
    for (int i = 1; i < 6; ++i)
        for (int f : {TYPE, FLAGS, ADDR, LINK, INFO, ALIGN, ENTSIZE})
            EXPECT_EQ(b.sectionField(run.output, i, f), b.sectionField(input, i, f)) << i << " " << f;
    EXPECT_EQ(b.sectionName(run.output, 1), ".text");
    EXPECT_EQ(b.sectionName(run.output, 2), ".text2");
    // Stops before header 5, because the names table is made by build() and has no entry in
    // b.sections.
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(bytesAt(run.output, b.sectionField(run.output, i, OFFSET), b.sectionField(run.output, i, SIZE)),
                  b.sections[size_t(i - 1)].data)
            << i;
    // The names table grew by the four GNU names.
    EXPECT_EQ(b.sectionField(run.output, 5, SIZE), b.sectionField(input, 5, SIZE) + 25);
}

// Six input headers become five. The merged section keeps the first one's address and takes the
// sum of the sizes, and all indices behind it drop by one: .symtab from 3 to 2, .strtab from 4 to
// 3 and the names table from 5 to 4.
TEST(ElfImageOutputTest, SplitBigEndianCodeBecomesOneSection)
{
    ElfBuilder b = splitCode(true, 173);
    const std::vector<uint8_t> input = b.build();
    const Conversion run = convertFile(input);
    ASSERT_TRUE(run.built);
    EXPECT_EQ(run.printed, "No segments needed LMA fixes\n2 section header require to be connected\n");
    EXPECT_EQ(b.get16(run.output, 48), 5);  // one header less
    EXPECT_EQ(b.get16(run.output, 50), 4);  // the names table moved down
    EXPECT_EQ(b.sectionField(run.output, 1, ADDR), 0x1000u);
    EXPECT_EQ(b.sectionField(run.output, 1, SIZE), 0x2000u);
    EXPECT_EQ(b.sectionName(run.output, 1), ".text");
    EXPECT_EQ(b.sectionName(run.output, 2), ".symtab");
    EXPECT_EQ(b.sectionField(run.output, 2, LINK), 3u);  // still the string table
    // The second section's bytes must follow the first's directly. Padding the first part to a
    // word before joining would shift .text2 away from its address 0x2002.
    std::vector<uint8_t> code = b.sections[0].data;
    code.insert(code.end(), b.sections[1].data.begin(), b.sections[1].data.end());
    EXPECT_EQ(bytesAt(run.output, b.sectionField(run.output, 1, OFFSET), 0x2000), code);
}

// The size 0x1002 leaves two bytes over a word, and the next section is data, so there is no code
// to complete it. Padding would reach address 0x2004, over the data that starts at 0x2002; the
// section therefore keeps its size and a warning is printed.
TEST(ElfImageOutputTest, UnfinishedBigEndianCodeBeforeDataIsReported)
{
    ElfBuilder b;
    b.bigEndian = true;
    b.machine = 173;
    b.add(codeSection("P", 0x1000, 0x1002));
    b.add(dataSection("D", 0x2002, 8));
    const Conversion run = convertFile(b.build());
    ASSERT_TRUE(run.built);
    EXPECT_EQ(run.printed, "No segments needed LMA fixes\nwarning: Code section size (0x1002) not a multiple of 4\n");
    EXPECT_EQ(b.sectionField(run.output, 1, SIZE), 0x1002u);
    EXPECT_EQ(b.sectionField(run.output, 2, SIZE), 8u);
}

TEST(ElfImageOutputTest, PaddingNeverCoversTheNextSectionsBytes)
{
    // The code ends off a word at 0x100E and the data's bytes follow at once
    // in the file: the code is padded and the data moves behind it.
    ElfBuilder b;
    b.bigEndian = true;
    b.add(codeSection("P", 0x1000, 0x0E));
    b.add(dataSection("D", 0x3000, 8));
    b.add(dataSection("E", 0x3008, 4));
    // Leaves eight bytes between D and E in the file that belong to no section. D has to move by
    // two bytes for the padding, and E's bytes must still be found through its header.
    b.sections[2].gapBefore = 8;
    const Conversion run = convertFile(b.build());
    ASSERT_TRUE(run.built);
    // 0x0E is rounded up to the next multiple of 4. Here the data's address 0x3000 is far behind
    // the code, so the padding overlaps nothing in memory.
    EXPECT_EQ(b.sectionField(run.output, 1, SIZE), 0x10u);
    const uint32_t code = b.sectionField(run.output, 1, OFFSET);
    // The first padding byte, right behind the 0x0E bytes of code, is zero.
    EXPECT_EQ(run.output[code + 0x0E], 0);
    EXPECT_EQ(b.sectionField(run.output, 2, OFFSET), code + 0x10);
    for (int i = 2; i <= 3; ++i)
        EXPECT_EQ(bytesAt(run.output, b.sectionField(run.output, i, OFFSET), b.sectionField(run.output, i, SIZE)),
                  b.sections[size_t(i - 1)].data);
}

// The 0x400 bytes exist in memory only. Were they counted as file bytes from the section's offset,
// they would cover .comment, whose six bytes must survive. The header still gets its GNU name and
// keeps its size.
TEST(ElfImageOutputTest, UninitialisedDataOverOtherSectionsBytesIsNoPiece)
{
    // Like GNU ld's .bss, whose offset is that of the next section.
    ElfBuilder b;
    b.add(dataSection("D", 0x2000, 8));
    TestSection bss;
    bss.name = "B";
    // Type 8 is SHT_NOBITS: the header has a size, given by nobitsSize, but the file holds no
    // bytes for it.
    bss.type = 8;
    bss.flags = 3;
    bss.addr = 0x2008;
    bss.nobitsSize = 0x400;
    b.add(bss);
    TestSection comment = dataSection(".comment", 0, 6);
    comment.flags = 0;
    b.add(comment);
    const Conversion run = convertFile(b.build());
    ASSERT_TRUE(run.built);
    EXPECT_EQ(b.sectionName(run.output, 2), ".bss");
    EXPECT_EQ(b.sectionField(run.output, 2, SIZE), 0x400u);
    EXPECT_EQ(bytesAt(run.output, b.sectionField(run.output, 3, OFFSET), 6), comment.data);
}

TEST(ElfImageOutputTest, SectionsThatAreNoPiecesKeepTheirHeaders)
{
    // Empty sections of the short names, and a section whose bytes start
    // inside an earlier one's.
    ElfBuilder b;
    b.machine = 42;
    b.add(dataSection("D", 0x2000, 8));
    b.add(dataSection("B", 0x2008, 0));
    b.add(dataSection("C", 0x2008, 0));
    b.add(dataSection("P", 0x1000, 4));
    std::vector<uint8_t> input = b.build();
    // Two bytes into D, which is 8 bytes long, so the four bytes of P become bytes 2 to 5 of D.
    // The offsets are indexed by header number, with D at 1.
    const uint32_t inside = b.offsets[1] + 2;
    // Overwrites sh_offset of header 4, the section P, lowest byte first because the image is
    // little-endian.
    for (int i = 0; i < 4; ++i) input[b.shoff + 40 * 4 + 16 + size_t(i)] = uint8_t(inside >> (8 * i));
    const Conversion run = convertFile(input);
    ASSERT_TRUE(run.built);
    // D alone is renamed. The empty B and C and the overlapping P are passed over by the renaming,
    // although their names are on the list of short names.
    const char* expected[] = {".data", "B", "C", "P"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(b.sectionName(run.output, i + 1), expected[i]);
    EXPECT_EQ(b.sectionField(run.output, 4, OFFSET), inside);
    EXPECT_EQ(b.sectionField(run.output, 4, SIZE), 4u);
}

// A name is replaced when it matches as a whole: PX begins like P but stays as it is.
TEST(ElfImageOutputTest, ShortSectionNamesAreWrittenWithTheGnuNames)
{
    ElfBuilder b;
    b.machine = 42;
    for (const char* name : {"P", "D", "C", "B", "PX"}) b.add(dataSection(name, 0, 4));
    const Conversion run = convertFile(b.build());
    ASSERT_TRUE(run.built);
    const char* expected[] = {".text", ".data", ".rodata", ".bss", "PX"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(b.sectionName(run.output, i + 1), expected[i]);
}

// The flags word is converted by machine. Machine 42 maps 3 to 10 and 4 to 13 but leaves 5 alone,
// machine 40 gains the bit 0x10 on top of its other flags, and machine 3 keeps its value.
TEST(ElfImageOutputTest, HeaderFlagsOfTheMachines)
{
    struct Case {
        uint16_t machine;
        uint32_t flags;
        uint32_t written;
    } cases[] = {
        {42, 3, 10}, {42, 4, 13}, {42, 5, 5}, {173, 1, 0x20}, {197, 0, 0x10}, {40, 0x05000200, 0x05000210},
        {3, 4, 4},
    };
    for (const Case& c : cases) {
        ElfBuilder b;
        b.machine = c.machine;
        b.flags = c.flags;
        b.add(dataSection("D", 0, 4));
        const Conversion run = convertFile(b.build());
        ASSERT_TRUE(run.built);
        // Byte 36 of the file header is e_flags.
        EXPECT_EQ(b.get32(run.output, 36), c.written) << c.machine << " " << c.flags;
    }
}

// Code split over two sections and two segments, then a data segment.
ElfBuilder splitSegments()
{
    ElfBuilder b;
    b.bigEndian = true;
    b.machine = 197;
    // The two code sections join without a gap: 0x8000 + 0x102 = 0x8102, and 0x102 + 0xFE = 0x200
    // bytes in all.
    b.add(codeSection("P", 0x8000, 0x102));
    b.add(codeSection(".text2", 0x8102, 0xFE));
    b.add(dataSection("D", 0xA000, 8));
    // The first number is the permissions, 5 for read and execute and 6 for read and write; the
    // others name the section that the segment covers.
    b.segments = {{5, 1, 1}, {5, 2, 2}, {6, 3, 3}};
    return b;
}

// Sections and segments have to merge together. If the second code segment stayed, it would
// describe bytes that are now part of the first one's section.
TEST(ElfImageOutputTest, SplitCodeSegmentsBecomeOneAndTheDataMovesDown)
{
    ElfBuilder b = splitSegments();
    const std::vector<uint8_t> input = b.build();
    const Conversion run = convertFile(input);
    ASSERT_TRUE(run.built);
    EXPECT_EQ(run.printed, "No segments needed LMA fixes\n2 section header require to be connected\n"
                           "2 program headers require to be connected\n");
    // Byte 44 is e_phnum, which drops from 3 to 2.
    EXPECT_EQ(b.get16(run.output, 44), 2);
    EXPECT_EQ(b.programField(run.output, 0, 4), 0x200u);  // p_filesz
    EXPECT_EQ(b.programField(run.output, 0, 5), 0x200u);  // p_memsz
    // The table lost 32 bytes and everything behind it moved down by as much.
    EXPECT_EQ(b.programField(run.output, 0, 1), b.programField(input, 0, 1) - 32);
    // The data was segment 2 in the input and is segment 1 in the output. One program header of 32
    // bytes is gone from the front of the file, so its offset is lower by that much.
    EXPECT_EQ(b.programField(run.output, 1, 1), b.programField(input, 2, 1) - 32);
    // The segment and the section header are written separately, so their offsets are compared
    // with each other as well as with the input.
    EXPECT_EQ(b.programField(run.output, 1, 1), b.sectionField(run.output, 2, OFFSET));
    EXPECT_EQ(bytesAt(run.output, b.programField(run.output, 1, 1), 8), b.sections[2].data);
    EXPECT_EQ(bytesAt(run.output, b.programField(run.output, 0, 1), 0x102), b.sections[0].data);
}

TEST(ElfImageOutputTest, ASegmentLoadsTheBytesItLoadedWherePaddingMovedThem)
{
    // Big-endian code that ends off a word is padded, and the data right
    // behind it in the file moves behind the padding: its segment follows it,
    // whether the machine's program headers are rewritten or copied.
    for (const uint16_t machine : {173, 42}) {
        // Machine 173 goes through the program-header pass and 42 does not. Both have to follow
        // the data, which moves from 0x0E to 0x10 bytes behind the start of the code.
        ElfBuilder b;
        b.bigEndian = true;
        b.machine = machine;
        b.add(codeSection("P", 0x1000, 0x0E));
        b.add(dataSection("D", 0x3000, 8));
        b.segments = {{5, 1, 1}, {6, 2, 2}};
        const std::vector<uint8_t> input = b.build();
        const Conversion run = convertFile(input);
        ASSERT_TRUE(run.built) << machine;
        const uint32_t data = b.sectionField(run.output, 2, OFFSET);
        EXPECT_EQ(data, b.sectionField(run.output, 1, OFFSET) + 0x10) << machine;
        // Word 1 of a program header is p_offset. Left at its input value, it would make the
        // segment load two bytes of padding and lose the last two bytes of data.
        EXPECT_EQ(b.programField(run.output, 1, 1), data) << machine;
        EXPECT_EQ(bytesAt(run.output, b.programField(run.output, 1, 1), 8), b.sections[1].data) << machine;
        EXPECT_EQ(bytesAt(run.output, b.programField(run.output, 0, 1), 0x0E), b.sections[0].data) << machine;
    }
}

TEST(ElfImageOutputTest, ARegeneratedSectionThatIsNotConvertedLeavesNoImage)
{
    // Without a .debug_info, or with a rejected one, the name tables,
    // .debug_aranges and the line programs, which only its pass converts,
    // have no bytes to write; a string table has its own.
    struct Case {
        const char* section;
        bool rejectedInfo;
        bool built;
    } cases[] = {
        {".debug_pubnames", false, false}, {".debug_pubtypes", false, false}, {".debug_aranges", false, false},
        {".debug_line", false, false},     {".debug_pubnames", true, false},  {".debug_str", false, true},
    };
    for (const Case& c : cases) {
        ElfBuilder b;
        b.machine = 42;
        TestSection s;
        s.name = c.section;
        s.data.assign(8, 0);
        b.add(s);
        if (c.rejectedInfo) {
            TestSection info;
            info.name = ".debug_info";
            // A debug section without file bytes is what gets its header rejected, so the image
            // has a .debug_info by name but nothing to convert.
            info.type = 8;
            info.nobitsSize = 12;
            b.add(info);
        }
        const Conversion run = convertFile(b.build());
        // The DWARF pass itself succeeds; the lack of bytes shows when the image is put together,
        // so converted and built differ in most of the cases.
        EXPECT_TRUE(run.converted) << c.section;
        EXPECT_EQ(run.built, c.built) << c.section << " " << run.printed;
    }
}

// The input has three headers: null, D and the names table. The new section takes index 3, behind
// the names table, so no existing index changes.
TEST(ElfImageOutputTest, AnEmittedRangesSectionIsAddedLast)
{
    ElfBuilder b;
    b.add(dataSection("D", 0, 4));
    const std::vector<uint8_t> input = b.build();
    // The callback gets the image during the conversion and asks for the ranges section, which
    // this input would not otherwise receive.
    const Conversion run = convertFile(input, [](ElfImage& image) { image.ranges().setEmit(true); });
    ASSERT_TRUE(run.built);
    EXPECT_EQ(b.get16(run.output, 48), b.get16(input, 48) + 1);
    EXPECT_EQ(b.sectionName(run.output, 3), ".debug_ranges");
    // The 25 bytes are .text, .data, .rodata and .bss with their terminators (6 + 6 + 8 + 5); the
    // 14 are .debug_ranges with its own.
    EXPECT_EQ(b.sectionField(run.output, 2, SIZE), b.sectionField(input, 2, SIZE) + 25 + 14);
}

// The limit applies to the count after merging and adding, not to the input's. 65,535 + 1 would
// wrap to 0 in e_shnum, while 65,535 - 1 + 1 still fits. The value 65,280 is 0xFF00, where ELF's
// reserved section indices begin, and is still written as a plain count.
TEST(ElfImageOutputTest, AnOutputWhoseSectionCountNoLongerFitsIsNotBuilt)
{
    // The ranges section is one more section; e_shnum counts them in 16
    // bits. Merged code sections count once.
    struct Case {
        const char* what;
        size_t sections;  // in the input, the null section and the name table included
        bool splitCode;
        bool built;
    };
    const Case cases[] = {
        {"65,279 become 65,280", 65279, false, true},
        {"65,535 would become 65,536", 65535, false, false},
        {"65,535 of which two merge become 65,535", 65535, true, true},
    };
    for (const Case& c : cases) {
        ElfBuilder b = c.splitCode ? splitCode(true, 40) : ElfBuilder();
        if (!c.splitCode) b.add(dataSection("D", 0, 4));
        // Fills up with default sections. Two are subtracted for the null section and the names
        // table, which build() adds itself.
        b.sections.resize(c.sections - 2);
        const std::vector<uint8_t> input = b.build();
        ASSERT_EQ(b.get16(input, 48), c.sections) << c.what;
        const Conversion run = convertFile(input, [](ElfImage& image) { image.ranges().setEmit(true); });
        // The conversion succeeds even in the case that is refused; the count is checked when the
        // output is built.
        ASSERT_TRUE(run.converted) << c.what;
        EXPECT_EQ(run.built, c.built) << c.what << run.printed;
        if (!c.built) {
            EXPECT_NE(run.printed.find("Error, the output image would have 65536 sections, more than its header can "
                                       "count\n"),
                      std::string::npos)
                << c.what << run.printed;
            continue;
        }
        const size_t written = c.sections + 1 - (c.splitCode ? 1 : 0);
        EXPECT_EQ(b.get16(run.output, 48), written) << c.what;
        // The section-header table is the last thing in the file, so its offset plus 40 bytes for
        // each header gives the file's size.
        EXPECT_EQ(run.output.size(), size_t(b.get32(run.output, 32)) + 40 * written) << c.what;
        EXPECT_EQ(b.sectionName(run.output, int(written - 1)), ".debug_ranges") << c.what;
    }
}

// The output has its header table at the end, so bytes that were stored behind the table in the
// input have to be brought in front of it and the section's offset changed to match.
TEST(ElfImageOutputTest, SectionsStoredBehindTheHeaderTableAreKept)
{
    ElfBuilder b;
    b.machine = 42;
    b.add(dataSection("D", 0x100, 8));
    b.add(dataSection(".comment", 0, 6));
    std::vector<uint8_t> input = b.build();
    // Move the comment's bytes behind the section-header table.
    const auto behind = uint32_t(input.size());
    input.insert(input.end(), b.sections[1].data.begin(), b.sections[1].data.end());
    // The sh_offset field of header 2, the .comment section.
    const size_t offsetField = b.shoff + 40 * 2 + 16;
    for (int i = 0; i < 4; ++i) input[offsetField + size_t(i)] = uint8_t(behind >> (8 * i));
    const Conversion run = convertFile(input);
    ASSERT_TRUE(run.built);
    const uint32_t at = b.sectionField(run.output, 2, OFFSET);
    EXPECT_LT(at, b.get32(run.output, 32));
    EXPECT_EQ(bytesAt(run.output, at, 6), b.sections[1].data);
    EXPECT_EQ(bytesAt(run.output, b.sectionField(run.output, 1, OFFSET), 8), b.sections[0].data);
}

// The length does not count its own four bytes: 19 + 4 = 23 is exactly the size of .debug_types,
// while 20 needs 24 and runs one byte past it. The fitting unit is copied byte for byte; the other
// stops the conversion, not just the build.
TEST(ElfImageOutputTest, TypeUnitsAreKeptOrTheConversionFailsNamingThem)
{
    // A unit of .debug_info and its table, and one type unit that fits its
    // section or whose length runs past it.
    for (const uint8_t length : {19, 20}) {
        ElfBuilder b;
        TestSection abbrev, info, types;
        abbrev.name = ".debug_abbrev";
        abbrev.data = {1, 0x11, 0, 0, 0, 0};
        info.name = ".debug_info";
        info.data = {8, 0, 0, 0, 2, 0, 0, 0, 0, 0, 4, 1};
        types.name = ".debug_types";
        types.data = {length, 0, 0, 0, 4, 0, 0, 0, 0, 0, 4};
        types.data.resize(23, 0x5A);
        for (const TestSection& s : {abbrev, info, types}) b.add(s);
        const Conversion run = convertFile(b.build());
        if (length == 19) {
            ASSERT_TRUE(run.built) << run.printed;
            EXPECT_EQ(b.sectionName(run.output, 3), ".debug_types");
            EXPECT_EQ(bytesAt(run.output, b.sectionField(run.output, 3, OFFSET), b.sectionField(run.output, 3, SIZE)),
                      types.data);
        } else {
            EXPECT_FALSE(run.converted);
            EXPECT_NE(run.printed.find("Error, a type unit of .debug_types runs past the end of the section\n"),
                      std::string::npos)
                << run.printed;
        }
    }
}

TEST(ElfImageOutputTest, ARefusedConversionSaysWhy)
{
    // A unit, its table and a string table, which convert; then the same
    // with one section compressed, or without the table. Compressed bytes
    // are never read as DWARF; a compressed section that the conversion
    // does not read is copied as it is.
    struct Case {
        const char* title;
        const char* compressed;  // the section given SHF_COMPRESSED, or none
        bool withTable;
        const char* printed;     // empty: the image converts
    } cases[] = {
        {"nothing compressed", nullptr, true, ""},
        {"a compressed unit", ".debug_info", true,
         "Error, the section .debug_info is compressed (SHF_COMPRESSED), which the converter cannot read\n"},
        {"a compressed table", ".debug_abbrev", true,
         "Error, the section .debug_abbrev is compressed (SHF_COMPRESSED), which the converter cannot read\n"},
        {"compressed strings", ".debug_str", true,
         "Error, the section .debug_str is compressed (SHF_COMPRESSED), which the converter cannot read\n"},
        {"a compressed section of no known kind", ".debug_macro", true, ""},
        {"no table", nullptr, false,
         "Error, the image has .debug_info but no .debug_abbrev to read its units with\n"},
    };
    for (const Case& c : cases) {
        ElfBuilder b;
        // This machine has no program-header pass, so an image that converts prints nothing and
        // the empty text can stand for success.
        b.machine = 42;
        TestSection abbrev, info, strings, macros;
        abbrev.name = ".debug_abbrev";
        abbrev.data = {1, 0x11, 0, 0, 0, 0};
        info.name = ".debug_info";
        info.data = {8, 0, 0, 0, 2, 0, 0, 0, 0, 0, 4, 1};
        strings.name = ".debug_str";
        strings.data = {'a', 0};
        macros.name = ".debug_macro";
        macros.data = {0x78, 0x9c, 0x03, 0x00};
        for (TestSection* s : {&abbrev, &info, &strings, &macros}) {
            if (c.compressed && s->name == c.compressed) s->flags |= 0x800;
            // The table is left out in the last case, which moves the sections behind it down by
            // one header.
            if (s != &abbrev || c.withTable) b.add(*s);
        }
        const Conversion run = convertFile(b.build());
        // The refusals come from the DWARF conversion, so the parse has to succeed in all cases.
        EXPECT_TRUE(run.parsed) << c.title;
        EXPECT_EQ(run.printed, c.printed) << c.title;
        EXPECT_EQ(run.built, *c.printed == 0) << c.title;
        if (run.built) {
            const int macro = c.withTable ? 4 : 3;
            EXPECT_EQ(bytesAt(run.output, b.sectionField(run.output, macro, OFFSET), 4), macros.data) << c.title;
        }
    }
}

}  // namespace
// Runs the conversion twice over the same input, once through convertFile and once step by step,
// and compares the bytes. A piece that is missing, doubled or out of order in the plan makes them
// differ.
TEST(ElfImageOutputTest, ThePlannedPiecesWrittenInOrderAreTheBuiltImage)
{
    // Merged code, rewritten program headers and moved data: the pieces the
    // program writes one after the other must be the image the split re-reads.
    ElfBuilder b = splitSegments();
    std::vector<uint8_t> input = b.build();
    const Conversion built = convertFile(input);
    ASSERT_TRUE(built.built);

    testing::internal::CaptureStdout();
    ElfImage image(input.data(), uint32_t(input.size()), "out.elf", "tessaro_cc_converter");
    // The order matters: the parse finds the sections, the conversion produces the new debug data,
    // and the plan is made from both.
    ASSERT_TRUE(image.parse() && image.convertDwarf());
    const auto* plan = image.planOutputImage();
    testing::internal::GetCapturedStdout();
    // The plan is a pointer that is null when there is no image to write, so it is checked before
    // the loop reads through it.
    ASSERT_NE(plan, nullptr);
    std::vector<uint8_t> written;
    for (const auto& piece : *plan) written.insert(written.end(), piece.begin(), piece.end());
    EXPECT_EQ(written, built.output);
}

}  // namespace dwc::test
