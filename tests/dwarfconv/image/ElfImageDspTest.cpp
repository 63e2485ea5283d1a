#include <gtest/gtest.h>

#include "dwarfconv/image/ImageHarness.h"
#include "dwarfconv/support/SharedBytesImages.h"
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
    shared::SharedImage image = shared::rangesInAbbreviations();
    const Reread run = rereadFinalOutput(image.file);
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.printed, "");
    const auto at = image.file.begin() + image.shared;
    EXPECT_EQ(std::vector<uint8_t>(at, at + 8), std::vector<uint8_t>(8, 0)) << "the ranges were not rewritten";
}

TEST(ElfImageDspTest, SymbolNamesAreTheTableAsTheSymbolRewriteLeftIt)
{
    // Entry 0 is kept by the label's name; entry 6, whose name the rewrite
    // of entry 5 made longer, is not.
    shared::SharedImage image = shared::symbolsInNames();
    const Reread run = rereadFinalOutput(image.file);
    ASSERT_TRUE(run.ok) << run.printed;
    const ElfBuilder b;
    auto value = [&](int entry) { return b.get32(image.file, image.shared + 16 * size_t(entry) + 4); };
    EXPECT_EQ(value(0), 0x40000008u);
    EXPECT_EQ(value(1), 0x41414141u);
    EXPECT_EQ(value(5), 0xFFFFFFFFu);
    EXPECT_EQ(value(6), 0xFFFFFFFFu) << "named by what the table held before the rewrite";
}

}  // namespace
}  // namespace dwc::test
