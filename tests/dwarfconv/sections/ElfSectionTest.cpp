/*
 * Checks how a section views its bytes in the image and what it reports for the output: length,
 * padding, header and ownership. Each test lays a header over a small byte vector and constructs
 * the section directly, giving the next header and the last-section flag only where padding is in
 * question. Unless a write makes a copy, the output points into that vector, so the vector has to
 * outlive the section.
 */
#include "sections/ElfSection.h"

#include <gtest/gtest.h>

#include "sections/StringTableSection.h"

namespace dwc {
namespace {

SectionHeader codeAt(uint32_t addr, uint32_t size, uint32_t offset = 0)
{
    SectionHeader h;
    h.type = elf::SHT_PROGBITS;
    h.flags = elf::SHF_EXECINSTR;
    h.addr = addr;
    h.size = size;
    h.offset = offset;
    return h;
}

TEST(ElfSectionTest, BigEndianCodeEndingOffAWordIsPaddedUnlessContinued)
{
    std::vector<uint8_t> bytes(0x20, 0xEE);
    // The code ends at 0x1000 + 0x0E = 0x100E, two bytes short of the word boundary 0x1010, hence
    // 0x10 in the padded cases. The adjacent section starts at exactly 0x100E, so padding there
    // would part code that continues.
    const SectionHeader code = codeAt(0x1000, 0x0E);
    const SectionHeader far = codeAt(0x2000, 4);
    const SectionHeader adjacent = codeAt(0x100E, 4);
    struct Case {
        const char* title;
        bool big;
        const SectionHeader* next;
        bool isLast;
        int32_t length;
    } cases[] = {
        {"followed by a section well after it", true, &far, false, 0x10},
        {"the last section", true, nullptr, true, 0x10},
        {"followed by a section right at its end", true, &adjacent, false, 0x0E},
        {"little-endian", false, &far, false, 0x0E},
    };
    for (const Case& c : cases) {
        ElfSection section(code, ImageBytes{bytes.data(), uint32_t(bytes.size()), c.big}, 1, c.next, c.isLast);
        EXPECT_EQ(section.outputLength(), c.length) << c.title;
        EXPECT_EQ(section.initialOutputLength(), c.length) << c.title;
        // The section's own bytes, then the zeros of its padding.
        EXPECT_EQ(section.output().data(), bytes.data()) << c.title;
        EXPECT_EQ(section.output().length(), 0x0E) << c.title;
        EXPECT_EQ(section.outputPadding(), uint32_t(c.length - 0x0E)) << c.title;
    }
    // Without neighbour information a section is never padded.
    ElfSection plain(code, ImageBytes{bytes.data(), uint32_t(bytes.size()), true}, 1);
    EXPECT_EQ(plain.outputLength(), 0x0E);
}

TEST(ElfSectionTest, OutputHeaderTakesTheNewOffsetOutputSizeAndName)
{
    // A section-name table naming "P" at 1 and "PX" at 3.
    std::vector<uint8_t> bytes = {0, 'P', 0, 'P', 'X', 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ImageBytes image{bytes.data(), uint32_t(bytes.size()), true};
    SectionHeader namesHeader;
    namesHeader.type = elf::SHT_STRTAB;
    // Ends the table after the zero of "PX"; the bytes from index 6 on serve as the code section's
    // content.
    namesHeader.size = 6;
    StringTableSection names(namesHeader, image, 3);
    // Short names are remapped only after convert(), so without this call "P" would keep offset 1
    // and not become ".text".
    ASSERT_TRUE(names.convert());

    SectionHeader h = codeAt(0x1000, 6, 6);
    h.name = 1;
    ElfSection padded(h, image, 1, nullptr, true);
    SectionHeader out;
    // Six bytes from 0x1000 end at 0x1006, so the last section is padded to 8, and the padded
    // length is returned.
    EXPECT_EQ(padded.buildOutputHeader(0x400, names, out), 8);
    EXPECT_EQ(out.size, 8u);
    EXPECT_EQ(out.offset, 0x400u);
    EXPECT_STREQ(reinterpret_cast<const char*>(names.output().data()) + out.name, ".text");

    h.name = 3;
    ElfSection kept(h, image, 1);
    // Without neighbours the length stays 6, and "PX" is no exact short name, so its offset 3
    // stays too.
    EXPECT_EQ(kept.buildOutputHeader(0x10, names, out), 6);
    EXPECT_EQ(out.name, 3u);
}

TEST(ElfSectionTest, SectionsPastTheImageEndSeeOnlyWhatExists)
{
    std::vector<uint8_t> bytes(8, 1);
    // Claims 100 bytes from offset 4 of an 8-byte image, which leaves 4 to see.
    SectionHeader h = codeAt(0, 100, 4);
    h.type = elf::SHT_NOBITS;
    ElfSection section(h, ImageBytes{bytes.data(), uint32_t(bytes.size()), true}, 1, nullptr, true);
    EXPECT_EQ(section.input().length(), 4);
    EXPECT_FALSE(section.hasOwnOutput());
    h.offset = 1000;
    ElfSection outside(h, ImageBytes{bytes.data(), uint32_t(bytes.size()), true}, 1);
    EXPECT_EQ(outside.input().length(), 0);
}

TEST(ElfSectionTest, DspWriteKeepsAPrivateCopy)
{
    std::vector<uint8_t> bytes = {1, 2, 3, 4};
    SectionHeader h = codeAt(0, 4);
    h.flags = 0;
    ElfSection section(h, ImageBytes{bytes.data(), 4, false}, 1);
    ASSERT_TRUE(section.write({}, {}, true));
    EXPECT_TRUE(section.hasOwnOutput());
    EXPECT_NE(section.output().data(), bytes.data());
    EXPECT_EQ(section.output().data()[3], 4);
}

}  // namespace
}  // namespace dwc
