/*
 * Builds a tiny Arm image in memory, lets patchDspTempImage change its headers in place, and
 * decodes them again to see the result. The records name the DSP group's sections by address, and
 * the redirects give a RAM address the file offset and size of its ROM contents. Headers at the
 * group's addresses are made loadable, while segments outside it are dropped.
 */
#include "image/DspTempImage.h"

#include <gtest/gtest.h>

#include "core/ElfFormat.h"

namespace dwc {
namespace {

// An Arm image, little-endian: three program headers behind the ELF header
// and four section headers behind them.
struct Image {
    // 52 + 96 + 160 = 308 bytes, headers only: the offsets the headers give, such as 0x1000, lie
    // past the end of the buffer.
    ByteBuffer bytes = ByteBuffer(52 + 3 * 32 + 4 * 40, 0);
    ElfHeader header;

    Image()
    {
        header.ident[elf::EI_DATA] = elf::ELFDATA2LSB;
        header.machine = 40;
        header.ehsize = 52;
        header.phoff = 52;
        header.phentsize = 32;
        header.phnum = 3;
        header.shoff = 52 + 96;
        header.shentsize = 40;
        header.shnum = 4;
        // The header fields have to be set by now: they are written out here, and section() below
        // places its entries by header.shoff.
        header.encode(bytes.data(), false);
        // The DSP code, the DSP RAM (no file bytes) and the main code.
        program(0, {elf::PT_LOAD, 0x1000, 0x20000, 0x20000, 0x10, 0x10, 4, 4});
        program(1, {elf::PT_LOAD, 0, 0x30000, 0x30000, 0, 0x10, 6, 4});
        program(2, {elf::PT_LOAD, 0x3000, 0x8000, 0x8000, 0x20, 0x20, 5, 4});
        // 0x80000006 is a target bit on top of alloc and execute (6); the patch is expected to
        // leave just the 6.
        section(1, 0x20000, elf::SHT_PROGBITS, 0x80000006);
        section(2, 0x30000, elf::SHT_NOBITS, 0x3);
        section(3, 0x40000, elf::SHT_PROGBITS, 0x2);
    }
    void program(int i, ProgramHeader p) { p.encode(bytes.data() + 52 + 32 * i, false); }
    // Decodes from the bytes on each call, so a check after the patch sees the patched values.
    ProgramHeader program(int i) const { return ProgramHeader::decode(bytes.data() + 52 + 32 * i, false); }
    void section(int i, uint32_t addr, uint32_t type, uint32_t flags)
    {
        SectionHeader s;
        s.addr = addr;
        s.type = type;
        s.flags = flags;
        s.offset = 0x1000 * uint32_t(i);
        s.size = 0x10;
        s.encode(bytes.data() + header.shoff + 40 * i, false);
    }
    SectionHeader section(int i) const { return SectionHeader::decode(bytes.data() + header.shoff + 40 * i, false); }
};

TEST(DspTempImageTest, GroupSectionsBecomeLoadableAndRamTakesItsRomContents)
{
    Image image;
    const std::vector<DspSplitRecord> records = {{"DSP_CODE", 0x20000}, {"DSP_RAM", 0x30000}};
    // The RAM at 0x30000 has its contents at file offset 0x4000, 0x10 bytes long; both its segment
    // and its section must end up pointing there.
    const RomRedirects redirects = {{0x30000, {0x4000, 0x10}}};
    ASSERT_TRUE(patchDspTempImage(image.bytes, 40, records, redirects));

    EXPECT_EQ(image.program(0).type, elf::PT_LOAD);
    EXPECT_EQ(image.program(0).flags & elf::PF_X, elf::PF_X);
    EXPECT_EQ(image.program(1).offset, 0x4000u);
    EXPECT_EQ(image.program(1).filesz, 0x10u);
    EXPECT_EQ(image.program(1).flags & elf::PF_X, 0u);
    // Address 0x8000 is in no record, so the segment's type becomes 0, which loaders ignore.
    // Section 3, also outside the group, keeps its flags.
    EXPECT_EQ(image.program(2).type, 0u);  // not the group's

    EXPECT_EQ(image.section(1).flags, 0x6u);  // target bit cleared
    EXPECT_EQ(image.section(2).type, elf::SHT_PROGBITS);
    EXPECT_EQ(image.section(2).offset, 0x4000u);
    EXPECT_EQ(image.section(2).flags, 0x6u);  // Arm: loadable code, not writable
    EXPECT_EQ(image.section(3).flags, 0x2u);
}

TEST(DspTempImageTest, ARamSectionWithoutRomContentsTakesNoSegmentAndATruncatedImageIsRefused)
{
    Image image;
    // With no redirect for 0x30000 there is nothing to load: the segment is dropped and the
    // section stays NOBITS with its flags 0x3.
    ASSERT_TRUE(patchDspTempImage(image.bytes, 173, {{"DSP_RAM", 0x30000}}, {}));
    EXPECT_EQ(image.program(1).type, 0u);
    EXPECT_EQ(image.section(2).type, elf::SHT_NOBITS);
    EXPECT_EQ(image.section(2).flags, 0x3u);

    Image cut;
    // Keeps the ELF header, the program headers and one section header of the four that shnum
    // promises.
    cut.bytes.resize(52 + 96 + 40);
    EXPECT_FALSE(patchDspTempImage(cut.bytes, 40, {{"DSP_CODE", 0x20000}}, {}));
}

}  // namespace
}  // namespace dwc
