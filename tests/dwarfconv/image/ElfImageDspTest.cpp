#include <gtest/gtest.h>

#include "dwarfconv/image/ImageHarness.h"
#include "dwarfconv/support/ScaleImages.h"
#include "passes/UnitDspRelocator.h"

namespace dwc::test {
namespace {

// A big-endian ORV image whose code is split over two sections and two
// segments, which the output merges, so that everything behind them moves
// down by one program header; then a DSP RAM section whose contents lie in
// its ROM twin.
ElfBuilder mergedCodeWithRom()
{
    ElfBuilder b;
    b.bigEndian = true;
    b.machine = 173;
    b.add(codeSection("P", 0x1000, 0x1002));
    b.add(codeSection(".text2", 0x2002, 0x0FFE));
    b.add(dataSection("DSP_ROM", 0x9000, 16));
    TestSection ram;
    ram.name = "DSP_DATA";
    ram.type = 8;
    ram.flags = 3;
    ram.addr = 0x30000;
    ram.nobitsSize = 16;
    b.add(ram);
    b.segments = {{5, 1, 1}, {5, 2, 2}, {4, 3, 3}, {6, 4, 4}};
    return b;
}

TEST(ElfImageDspTest, TheRamSectionTakesItsRomBytesWhereThePatchedImageHoldsThem)
{
    // The converted image, or, before one is built (as for an LLVM-made
    // image), the input itself.
    for (const bool converted : {true, false}) {
        ElfBuilder b = mergedCodeWithRom();
        std::vector<uint8_t> input = b.build();
        testing::internal::CaptureStdout();
        ElfImage image(input.data(), uint32_t(input.size()), "out.elf", "tessaro_cc_converter");
        ASSERT_TRUE(image.parse() && image.convertDwarf());
        if (converted) ASSERT_NE(image.buildOutputImage(), nullptr);
        const ElfImage::DspGroupImage group = image.dspGroupImage({"DSP_DATA"}, {{"DSP_DATA", "DSP_ROM"}});
        EXPECT_EQ(testing::internal::GetCapturedStdout().find("Warnning"), std::string::npos);
        EXPECT_EQ(group.sections, (std::vector<std::string>{"DSP_DATA", "DSP_ROM"})) << converted;
        const std::vector<uint8_t> copy(group.image.begin(), group.image.end());
        ASSERT_EQ(copy.size(), converted ? image.outputBuffer().size() : input.size()) << converted;
        if (converted) EXPECT_EQ(b.get16(copy, 44), 3) << "the code segments were not merged";

        int ram = 0;
        for (int i = 1; i < b.get16(copy, 48) && !ram; ++i)
            if (b.sectionField(copy, i, 3) == 0x30000) ram = i;
        ASSERT_NE(ram, 0) << converted;
        EXPECT_EQ(b.sectionField(copy, ram, 1), 1u) << converted;  // SHT_PROGBITS
        const uint32_t at = b.sectionField(copy, ram, 4);
        EXPECT_EQ(std::vector<uint8_t>(copy.begin() + at, copy.begin() + at + 16), b.sections[2].data) << converted;
        const int segment = b.get16(copy, 44) - 1;
        EXPECT_EQ(b.programField(copy, segment, 1), at) << converted;
        EXPECT_EQ(b.programField(copy, segment, 4), 16u) << converted;
    }
}

// The final output's re-read with -dsp_section naming the image's DSP
// data section: whether it succeeded, and what it printed.
struct Reread {
    bool ok = false;
    std::string printed;
};

Reread rereadFinalOutput(std::vector<uint8_t>& file)
{
    Reread run;
    testing::internal::CaptureStdout();
    {
        ElfImage image(file.data(), uint32_t(file.size()), "out.elf", "tessaro_cc_converter");
        UnitDspRelocator relocator;
        run.ok = image.reparse(false, {"DSP_DATA"}, &relocator);
    }
    std::fflush(stdout);
    run.printed = testing::internal::GetCapturedStdout();
    return run;
}

TEST(ElfImageDspTest, AbbreviationsAreReadBeforeTheRangesRewriteChangesTheBytesTheyShare)
{
    using namespace scale;
    // The second declaration's first 8 bytes read as a range list entry
    // that starts in DSP data: the ranges rewrite drops it, writing zeros
    // over the declaration, after the tables were read.
    Bytes abbrev;
    declare(abbrev, 1, 0x11, true, {});
    const uint32_t second = uint32_t(abbrev.size());
    declare(abbrev, 2, 0x34, false, {{0x03, 0x08}});
    abbrev.push_back(0);
    ElfBuilder b;
    b.add(dataSection("DSP_DATA", 0x03003400, 16));
    const int abbrevIndex = b.add(section(".debug_abbrev", abbrev));
    b.add(section(".debug_info", unit(0, {1, 2, 'v', 0, 0})));
    const int ranges = b.add(section(".debug_ranges", Bytes(8, 0x55)));
    std::vector<uint8_t> file = b.build();
    const uint32_t shared = b.offsets[size_t(abbrevIndex)] + second;
    b.setSectionField(file, ranges, 4, shared);

    const Reread run = rereadFinalOutput(file);
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.printed, "");
    EXPECT_EQ(Bytes(file.begin() + shared, file.begin() + shared + 8), Bytes(8, 0)) << "the ranges were not rewritten";
}

TEST(ElfImageDspTest, SymbolNamesAreTheTableAsTheSymbolRewriteLeftIt)
{
    using namespace scale;
    // .symtab lies inside .strtab: entry 5's value, rewritten to 0xFFFFFFFF,
    // first ended a name that runs from entry 1 through it. Entries 0 and 6
    // name it; as it was when entry 0 was rewritten, that name is a label's
    // that the rewrite keeps.
    const std::string label(68, 'A');
    Bytes abbrev;
    declare(abbrev, 1, 0x11, true, {});
    declare(abbrev, 2, 0x0a, false, {{0x03, 0x08}, {0x3f, 0x0c}, {0x11, 0x01}});
    abbrev.push_back(0);
    Bytes dies = {1, 2};
    text(dies, label);
    dies.push_back(1);
    u32(dies, 0x40000008);
    dies.push_back(0);

    Bytes names(1, 0);
    const uint32_t symtabAt = uint32_t(names.size());
    auto symbol = [&](uint32_t name, uint32_t value, uint32_t size, uint8_t info, uint8_t other, uint16_t shndx) {
        u32(names, name);
        u32(names, value);
        u32(names, size);
        names.insert(names.end(), {info, other});
        u16(names, shndx);
    };
    symbol(symtabAt + 16, 0x40000008, 0, 0x10, 0, 1);
    for (int i = 0; i < 4; ++i) names.insert(names.end(), 16, 'A');  // objects, left alone
    symbol(0x41414141, 0x40000000, 0x41414141, 0x10, 0x41, 0x4141);
    symbol(symtabAt + 16, 0x40000004, 0, 0x10, 0, 1);
    const uint32_t symtabSize = uint32_t(names.size()) - symtabAt;
    names.insert(names.end(), 64, 'y');
    names.push_back(0);

    ElfBuilder b;
    b.add(dataSection("DSP_DATA", 0x40000000, 0x100));
    b.add(section(".debug_abbrev", abbrev));
    b.add(section(".debug_info", unit(0, dies)));
    TestSection symtab = section(".symtab", Bytes(symtabSize, 0));
    symtab.type = 2;
    symtab.entsize = 16;
    symtab.link = 5;
    const int symtabIndex = b.add(symtab);
    TestSection strtab = section(".strtab", names);
    strtab.type = 3;
    const int strtabIndex = b.add(strtab);
    ASSERT_EQ(strtabIndex, 5);
    std::vector<uint8_t> file = b.build();
    const uint32_t symbols = b.offsets[size_t(strtabIndex)] + symtabAt;
    b.setSectionField(file, symtabIndex, 4, symbols);

    const Reread run = rereadFinalOutput(file);
    ASSERT_TRUE(run.ok) << run.printed;
    auto value = [&](int entry) { return b.get32(file, symbols + 16 * size_t(entry) + 4); };
    EXPECT_EQ(value(0), 0x40000008u);
    EXPECT_EQ(value(1), 0x41414141u);
    EXPECT_EQ(value(5), 0xFFFFFFFFu);
    EXPECT_EQ(value(6), 0xFFFFFFFFu) << "named by what the table held before the rewrite";
}

}  // namespace
}  // namespace dwc::test
