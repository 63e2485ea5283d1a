#include <gtest/gtest.h>

#include "dwarfconv/image/ImageHarness.h"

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

}  // namespace
}  // namespace dwc::test
