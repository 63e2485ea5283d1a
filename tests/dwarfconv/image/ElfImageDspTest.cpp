#include <gtest/gtest.h>

#include "core/Endian.h"
#include "dwarfconv/image/ImageHarness.h"
#include "dwarfconv/support/Growth.h"
#include "dwarfconv/support/ScaleImages.h"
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
// section: whether it succeeded, and what it printed.
struct Reread {
    bool ok = false;
    std::string printed;
};

Reread rereadFinalOutput(std::vector<uint8_t>& file, const std::string& dspSection = "DSP_DATA")
{
    Reread run;
    testing::internal::CaptureStdout();
    {
        ElfImage image(file.data(), uint32_t(file.size()), "out.elf", "tessaro_cc_converter");
        UnitDspRelocator relocator;
        run.ok = image.reparse(false, {dspSection}, &relocator);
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

TEST(ElfImageDspTest, EachNameIsTheTableAsTheRewritesBeforeItsLookUpLeftIt)
{
    // A section name read as the sections are made, then cut short by the
    // ranges rewrite, names the symbol; a .debug_str name read for one
    // label, then made longer by the next label's rewrite, names the label
    // after it and the symbol. Each symbol is kept.
    struct Case {
        const char* title;
        shared::SharedImage image;
        uint32_t value;
    } cases[] = {
        {"ranges inside a section name", shared::rangesInASectionName(), 0x41414120},
        {"strings inside .debug_info", shared::stringsInInfo(), 0x40000030},
    };
    for (Case& c : cases) {
        const Reread run = rereadFinalOutput(c.image.file);
        ASSERT_TRUE(run.ok) << c.title << run.printed;
        EXPECT_EQ(run.printed, "") << c.title;
        EXPECT_EQ(ElfBuilder().get32(c.image.file, c.image.symbol), c.value) << c.title;
    }
}

TEST(ElfImageDspTest, AKeptNameIsWhatItsLabelNamedWhenItWasLookedAt)
{
    // Two labels name one offset of a .debug_str that a rewrite between them
    // changes; a symbol's value, rewritten, changes a name a label took from
    // the bytes under the symbols. Symbols named by each name as a label
    // took it are kept, and those named by what became of it, or by names
    // one byte longer or shorter, are not.
    struct Case {
        const char* title;
        shared::KeptSymbolsImage image;
    } cases[] = {
        {"a rewrite of .debug_info between two labels", shared::keptNamesBeforeAndAfterARewrite()},
        {"a rewrite of a symbol under a name", shared::keptNameUnderTheSymbols()},
    };
    for (Case& c : cases) {
        const Reread run = rereadFinalOutput(c.image.file);
        ASSERT_TRUE(run.ok) << c.title << run.printed;
        for (size_t k = 0; k < c.image.values.size(); ++k)
            EXPECT_EQ(ElfBuilder().get32(c.image.file, c.image.values[k].first), c.image.values[k].second)
                << c.title << ", symbol " << k;
    }
}

TEST(ElfImageDspTest, ManyLabelsThatNameOneLongNameOrItsSuffixesKeepTheirSymbols)
{
    // The scale images at a small size: symbols of the whole name, of the
    // last label's suffix and of another name in the DSP section.
    for (const bool suffixes : {false, true}) {
        std::vector<uint8_t> file = scale::labelNamesImage(300, suffixes);
        const ElfBuilder b;
        int symtab = 1;
        while (b.sectionName(file, symtab) != ".symtab") ++symtab;
        const uint32_t symbols = b.sectionField(file, symtab, 4);
        const Reread run = rereadFinalOutput(file, scale::KEEP_NAMES_DSP_SECTION);
        ASSERT_TRUE(run.ok) << run.printed;
        const uint32_t want[] = {0x10000, suffixes ? 0x10000u : 0xFFFFFFFFu, 0xFFFFFFFF};
        for (uint32_t k = 0; k < 3; ++k)
            EXPECT_EQ(b.get32(file, symbols + 16 * (k + 1) + 4), want[k]) << suffixes << ", symbol " << k;
    }
}

// A RAM section that names twice, each time over a ROM twin that the image
// has twice or not at all.
TEST(ElfImageDspTest, EverySectionOfARamNameTakesTheFirstRomTwin)
{
    ElfBuilder b;
    b.machine = 42;  // no program headers to report
    b.add(dataSection("DSP_ROM", 0x9000, 16));
    b.add(dataSection("DSP_ROM", 0x9100, 16));
    for (const uint32_t addr : {0x30000u, 0x30100u}) {
        TestSection ram;
        ram.name = "DSP_DATA";
        ram.type = 8;
        ram.flags = 3;
        ram.addr = addr;
        ram.nobitsSize = 16;
        b.add(ram);
    }
    std::vector<uint8_t> input = b.build();
    for (const std::string rom : {"DSP_ROM", "NO_ROM"}) {
        testing::internal::CaptureStdout();
        ElfImage image(input.data(), uint32_t(input.size()), "out.elf", "tessaro_cc_converter");
        ASSERT_TRUE(image.parse());
        const ElfImage::DspGroupImage group = image.dspGroupImage({"DSP_DATA"}, {{"DSP_DATA", rom}});
        const std::string printed = testing::internal::GetCapturedStdout();
        const std::vector<uint8_t> copy(group.image.begin(), group.image.end());
        EXPECT_EQ(group.sections, (std::vector<std::string>{"DSP_DATA", rom, "DSP_DATA", rom}));
        const std::string warning = "Warnning, no rom section with the given name: " + rom + " \n";
        EXPECT_EQ(printed, rom == "NO_ROM" ? warning + warning : "");
        for (const int ram : {3, 4}) {
            EXPECT_EQ(b.sectionField(copy, ram, 1), rom == "NO_ROM" ? 8u : 1u) << rom << ram;
            if (rom == "DSP_ROM") EXPECT_EQ(b.sectionField(copy, ram, 4), b.offsets[1]) << ram;
        }
    }
}

// Many DSP sections of one name, each at its own address, and the things
// the DSP passes look up among them: each family at two sizes, the large one
// four times the small one, costs no more than 4.5 times the time, and is
// rewritten as one look at every section would rewrite it.

// Where the section of that name begins in file, and its size.
std::pair<uint32_t, uint32_t> sectionPlace(const std::vector<uint8_t>& file, const std::string& name)
{
    const ElfBuilder b;
    for (int i = 1; i < b.get16(file, 48); ++i)
        if (b.sectionName(file, i) == name) return {b.sectionField(file, i, 4), b.sectionField(file, i, 5)};
    return {0, 0};
}

// The time of the final output's re-read of the family's image at n and at
// 4n; the image of n as the re-read left it.
struct RereadGrowth {
    double ratio = 0;
    std::vector<uint8_t> reread;
};

RereadGrowth rereadGrowth(const std::function<scale::Bytes(uint32_t)>& family, uint32_t n)
{
    RereadGrowth found;
    double seconds[2] = {};
    for (const int k : {0, 1}) {
        std::vector<uint8_t> file = family(k ? 4 * n : n);
        seconds[k] = processorSeconds([&] {
            std::vector<uint8_t> copy = file;
            EXPECT_TRUE(rereadFinalOutput(copy, scale::KEEP_NAMES_DSP_SECTION).ok);
            if (!k) found.reread = std::move(copy);
        });
    }
    found.ratio = growth(seconds[0], seconds[1], SMALL_TIME_FLOOR);
    return found;
}

TEST(ElfImageDspScaleTest, SymbolsLabelsRangePairsAndLineRowsAreLookedUpAmongManyDspSections)
{
    constexpr uint32_t N = 5000;
    auto valuesEvery = [](const std::vector<uint8_t>& file, const std::string& section, uint32_t from,
                          uint32_t stride) {
        const auto [at, size] = sectionPlace(file, section);
        std::vector<uint32_t> values;
        for (uint32_t p = at + from; p + 4 <= at + size; p += stride) values.push_back(load32(file.data() + p, false));
        return values;
    };
    // Odd entries lie in DSP section k: the final output moves their symbols
    // and labels out of reach and rebases their range pairs by the lowest
    // DSP start; even ones lie in none and stay.
    {
        const RereadGrowth run = rereadGrowth(scale::dspSymbolsImage, N);
        EXPECT_LE(run.ratio, GROWTH);
        const std::vector<uint32_t> values = valuesEvery(run.reread, ".symtab", 16 + 4, 16);
        ASSERT_EQ(values.size(), N);
        for (uint32_t k = 0; k < N; ++k) ASSERT_EQ(values[k], k % 2 ? NO_ADDRESS : scale::outsideDsp(k)) << k;
    }
    {
        const RereadGrowth run = rereadGrowth(scale::dspLabelsImage, N);
        EXPECT_LE(run.ratio, GROWTH);
        // Behind the unit header and the root's code, a code and an address a label.
        const std::vector<uint32_t> values = valuesEvery(run.reread, ".debug_info", 11 + 1 + 1, 5);
        ASSERT_EQ(values.size(), N);
        for (uint32_t k = 0; k < N; ++k) ASSERT_EQ(values[k], k % 2 ? NO_ADDRESS : scale::outsideDsp(k)) << k;
    }
    {
        const RereadGrowth run = rereadGrowth(scale::dspRangePairsImage, N);
        EXPECT_LE(run.ratio, GROWTH);
        const std::vector<uint32_t> starts = valuesEvery(run.reread, ".debug_ranges", 0, 16);
        ASSERT_EQ(starts.size(), N);
        for (uint32_t k = 0; k < N; ++k)
            ASSERT_EQ(starts[k], k % 2 ? scale::dspAddress(k) + 2 - scale::dspAddress(0) : scale::outsideDsp(k)) << k;
    }
    {
        // No row lies in a DSP section: the program stays as it was.
        const RereadGrowth run = rereadGrowth(scale::dspLineRowsImage, N);
        EXPECT_LE(run.ratio, GROWTH);
        const std::vector<uint8_t> input = scale::dspLineRowsImage(N);
        const auto [at, size] = sectionPlace(input, ".debug_line");
        EXPECT_TRUE(std::equal(input.begin() + at, input.begin() + at + size, run.reread.begin() + at));
    }
}

TEST(ElfImageDspScaleTest, UnitDiesLookTheirRangeListsUpAmongManyListsOfDspSections)
{
    // The final output takes every even DIE's list, one of the DSP
    // section's, out of reach, and keeps every odd one; the DIEs lie in one
    // unit, which costs the re-read little besides the look-ups.
    constexpr uint32_t N = 25000;
    const RereadGrowth run = rereadGrowth([](uint32_t n) { return scale::unitRangeListsImage(n, true); }, N);
    EXPECT_LE(run.ratio, GROWTH);
    const auto [at, size] = sectionPlace(run.reread, ".debug_info");
    ASSERT_EQ(size, 11 + 1 + 5 * N + 1);
    for (uint32_t k = 0; k < N; ++k)
        ASSERT_EQ(load32(run.reread.data() + at + 13 + 5 * k, false), k % 2 ? 16 * k : NO_ADDRESS) << k;
}

TEST(ElfImageDspScaleTest, TheTemporaryImagePatchesTheHeadersOfManyDspSections)
{
    // Every section of the group and every segment over one is made
    // loadable code, each patched once.
    constexpr uint32_t N = 4000;
    double seconds[2] = {};
    std::vector<uint8_t> patched;
    for (const int k : {0, 1}) {
        std::vector<uint8_t> file = scale::dspHeadersImage(k ? 4 * N : N);
        testing::internal::CaptureStdout();
        ElfImage image(file.data(), uint32_t(file.size()), "out.elf", "tessaro_cc_converter");
        ASSERT_TRUE(image.parse());
        testing::internal::GetCapturedStdout();
        seconds[k] = processorSeconds([&] {
            ElfImage::DspGroupImage group = image.dspGroupImage({scale::KEEP_NAMES_DSP_SECTION}, {});
            if (!k) patched.assign(group.image.begin(), group.image.end());
        });
    }
    EXPECT_LE(growth(seconds[0], seconds[1], SMALL_TIME_FLOOR), GROWTH);
    const ElfBuilder b;
    ASSERT_EQ(b.get16(patched, 44), N);
    for (uint32_t k = 0; k < N; ++k) {
        ASSERT_EQ(b.sectionField(patched, int(k + 1), 2), 6u) << k;
        ASSERT_EQ(b.programField(patched, int(k), 6), 5u) << k;
    }
}

}  // namespace
}  // namespace dwc::test
