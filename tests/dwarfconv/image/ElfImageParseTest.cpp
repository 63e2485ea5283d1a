/*
 * Gives the parser whole, cut and patched images and checks the header values, the refusals, the
 * printed messages and the pieces a file is divided into. Some tests use convertFile() and look at
 * its parsed flag and printed text; others make an ElfImage over the bytes themselves and capture
 * stdout around it, to reach header(), pieces() or reparse(). Malformed inputs are made by
 * building a good file and then overwriting single header fields, so b.shoff and b.offsets are
 * read after build().
 */
#include <gtest/gtest.h>

#include "dwarfconv/image/ImageHarness.h"

namespace dwc::test {
namespace {

// The code's address 0x8002 lies two bytes past a word, which is what brings out the connection
// messages for big-endian code. The headers are 0 for null, 1 for P, 2 for D and 3 for the names
// table.
ElfBuilder smallImage(bool big, uint16_t machine = 40)
{
    ElfBuilder b;
    b.bigEndian = big;
    b.machine = machine;
    b.add(codeSection("P", 0x8002, 0x20));
    b.add(dataSection("D", 0x9000, 8));
    b.segments.push_back({5, 1, 1});
    b.segments.push_back({6, 2, 2});
    return b;
}

TEST(ElfImageParseTest, AnUnknownByteOrderIsRefused)
{
    for (uint8_t order : {0, 3}) {
        std::vector<uint8_t> file = smallImage(false).build();
        // Byte 5 of the file is EI_DATA. The valid values are 1 and 2, so 0 and 3 are the nearest
        // ones outside on either side.
        file[5] = order;
        const Conversion run = convertFile(file);
        EXPECT_FALSE(run.parsed);
        EXPECT_EQ(run.printed, "Illegal endian-type\n");
    }
}

// Calls swapHeaderEndian() without a parse, so the header values alone are compared.
TEST(ElfImageParseTest, BothByteOrdersGiveTheSameHeaderValues)
{
    std::vector<uint8_t> little = smallImage(false).build();
    std::vector<uint8_t> big = smallImage(true).build();
    ElfImage a(little.data(), uint32_t(little.size()), "", "");
    ElfImage b(big.data(), uint32_t(big.size()), "", "");
    ASSERT_TRUE(a.swapHeaderEndian());
    ASSERT_TRUE(b.swapHeaderEndian());
    EXPECT_FALSE(a.bigEndian());
    EXPECT_TRUE(b.bigEndian());
    const ElfHeader& x = a.header();
    const ElfHeader& y = b.header();
    // Compared with a literal because the comparison of the two headers would also hold if both
    // were wrong in the same way.
    EXPECT_EQ(x.machine, 40);
    EXPECT_EQ(std::tie(x.type, x.machine, x.version, x.phoff, x.shoff, x.flags, x.ehsize, x.phentsize, x.phnum,
                       x.shentsize, x.shnum, x.shstrndx),
              std::tie(y.type, y.machine, y.version, y.phoff, y.shoff, y.flags, y.ehsize, y.phentsize, y.phnum,
                       y.shentsize, y.shnum, y.shstrndx));
}

TEST(ElfImageParseTest, ACutFileFailsWithoutReadingPastIt)
{
    // Every shorter prefix of the file lacks part of its section-header table.
    const std::vector<uint8_t> whole = smallImage(true).build();
    for (size_t length = 0; length < whole.size(); ++length) {
        // The prefix gets a vector of its own, so a read behind the cut leaves the vector instead
        // of finding the rest of the file.
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(length));
        EXPECT_FALSE(convertFile(cut).parsed) << length;
    }
    // Shows that the failures above come from the cut and not from the image itself.
    EXPECT_TRUE(convertFile(whole).built);
}

TEST(ElfImageParseTest, MalformedHeadersFailTheParse)
{
    ElfBuilder b = smallImage(false);
    const std::vector<uint8_t> good = b.build();
    const uint32_t shoff = b.shoff;
    // A case writes the low width bytes of value at offset at, lowest byte first; width 0 instead
    // cuts the file to 51 bytes, one short of the header. The offset 0x74 in a message is 52 + 2 *
    // 32, the file header and two program headers. The program-header case also tests overflow:
    // 0xFFFFFFF0 + 64 is 0x30 in 32 bits, which would seem to lie inside the file.
    struct Case {
        const char* title;
        size_t at;
        uint32_t value;
        int width;
        const char* printed;
    } cases[] = {
        {"names index outside the table", 50, 9, 2, "Error, Illegal header of the string table section \n"},
        {"names table of another type", shoff + 40 * 3 + 4, 1, 4, "Error, Illegal header of the string table section \n"},
        {"names table at offset 0", shoff + 40 * 3 + 16, 0, 4, "Error, Illegal header of the string table section \n"},
        {"section data past the end", shoff + 40 * 1 + 20, 0x10000, 4,
         "Error, section 1 (0x10000 bytes at 0x74) lies outside the file\n"},
        {"section offset past the end", shoff + 40 * 2 + 16, 0xFFFFFFF0, 4,
         "Error, section 2 (0x8 bytes at 0xfffffff0) lies outside the file\n"},
        {"short section headers", 46, 20, 2, "Error, e_shentsize 20 is smaller than a section header\n"},
        {"table past the end", 32, 0xFFFFFF00, 4, "Error, the section header table lies outside the file\n"},
        {"program headers past the end", 28, 0xFFFFFFF0, 4, "Error, the program header table lies outside the file\n"},
        {"short program headers", 42, 16, 2, "Error, e_phentsize 16 is smaller than a program header\n"},
        {"header size", 40, 64, 2, "Error, e_ehsize is 64, not the 52 bytes of an ELF32 header\n"},
        {"file shorter than its header", 0, 0, 0, "Error, the file of 51 bytes is shorter than an ELF header\n"},
    };
    for (const Case& c : cases) {
        // Starts from the good bytes again, so a case has one fault and its message cannot come
        // from an earlier one.
        std::vector<uint8_t> file = good;
        if (c.width == 0) file.resize(51);
        for (int i = 0; i < c.width; ++i) file[c.at + size_t(i)] = uint8_t(c.value >> (8 * i));
        const Conversion run = convertFile(file);
        EXPECT_FALSE(run.parsed) << c.title;
        EXPECT_EQ(run.printed, c.printed) << c.title;
    }
}

// A filler stands for file bytes between two sections that belong to neither. The pieces have to
// follow one another without a hole or an overlap, as the offsets show: 0x20 + 6 = 0x26, + 8 =
// 0x2E, + 3 = 0x31.
TEST(ElfImageParseTest, FillerPiecesCoverExactlyTheGaps)
{
    ElfBuilder b = smallImage(false, 42);
    // Without program headers the first section starts right behind the 52 bytes of the file
    // header.
    b.segments.clear();
    b.sections[1].gapBefore = 6;
    b.gapBeforeNames = 3;
    std::vector<uint8_t> file = b.build();
    testing::internal::CaptureStdout();
    ElfImage image(file.data(), uint32_t(file.size()), "", "");
    ASSERT_TRUE(image.parse());
    testing::internal::GetCapturedStdout();
    struct Expected {
        int index;
        uint32_t offset;
        // The names table's length is given as -1, which means that it is not compared. Index -1
        // marks a filler.
        int32_t length;
    } expected[] = {{1, 52, 0x20}, {-1, 52 + 0x20, 6}, {2, 52 + 0x26, 8}, {-1, 52 + 0x2E, 3}, {3, 52 + 0x31, -1}};
    ASSERT_EQ(image.pieces().size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        const ElfSection* piece = image.pieces()[i];
        EXPECT_EQ(piece->index(), expected[i].index) << i;
        EXPECT_EQ(piece->isFiller(), expected[i].index < 0) << i;
        EXPECT_EQ(piece->dataOffset(), expected[i].offset) << i;
        if (expected[i].length >= 0) {
            EXPECT_EQ(piece->outputLength(), expected[i].length) << i;
        }
    }
}

// The three images hold the same code and data at the same addresses, so the byte order and the
// machine alone decide what is printed.
TEST(ElfImageParseTest, MessagesOfTheProgramHeaderPass)
{
    struct Case {
        const char* title;
        bool big;
        uint16_t machine;
        const char* printed;
    } cases[] = {
        {"little-endian code at odd addresses needs no connection", false, 40, "No segments needed LMA fixes\n"},
        {"big-endian code at an odd address", true, 173,
         "No segments needed LMA fixes\n2 section header require to be connected\n"
         "2 program headers require to be connected\n"},
        {"another machine has no program-header pass", true, 42, ""},
    };
    for (const Case& c : cases) {
        const Conversion run = convertFile(smallImage(c.big, c.machine).build());
        EXPECT_TRUE(run.parsed) << c.title;
        EXPECT_EQ(run.printed, c.printed) << c.title;
    }
}

TEST(ElfImageParseTest, RejectedDebugSectionsAreCopiedUnchanged)
{
    ElfBuilder b = smallImage(false, 42);
    TestSection line;
    line.name = ".debug_line";
    // SHT_NOBITS claims 0x30 bytes that the file does not hold. The header is rejected with a
    // warning, yet the image is built and the size is written as it was.
    line.type = 8;
    line.nobitsSize = 0x30;
    b.add(line);
    // A .debug_info would need its .debug_abbrev; a string table is copied.
    TestSection info = dataSection(".debug_str", 0, 12);
    info.flags = 0;
    b.add(info);
    const Conversion run = convertFile(b.build());
    ASSERT_TRUE(run.built);
    // The offset is printed in hexadecimal and comes from b.offsets, which is indexed by header
    // number: the line section is third, behind P and D.
    EXPECT_EQ(run.printed, "Warning, Rejecting illegal debug_line section header with sh_type=8   sh_offset=0x" +
                               [&] { char t[16]; std::snprintf(t, sizeof t, "%x", b.offsets[3]); return std::string(t); }() +
                               "\n");
    EXPECT_EQ(b.sectionField(run.output, 3, 5), 0x30u);
    // Fields 4 and 5 of a section header are its offset and size. The offset is read from the
    // output because the layout may have changed.
    const uint32_t at = b.sectionField(run.output, 4, 4);
    EXPECT_EQ(std::vector<uint8_t>(run.output.begin() + at, run.output.begin() + at + 12), info.data);
}

TEST(ElfImageParseTest, TheReparseReportsOnlyTheRejectedSectionsItRewrites)
{
    // Rejected headers of a section the DSP rewrite reads and of two it
    // leaves alone: the parse names all three, the re-parse the first alone.
    ElfBuilder b = smallImage(false, 40);
    for (const char* name : {".debug_line", ".debug_frame", ".debug_str"}) {
        TestSection rejected;
        rejected.name = name;
        rejected.type = 8;
        rejected.nobitsSize = 4;
        b.add(rejected);
    }
    std::vector<uint8_t> file = b.build();
    // Builds the expected line from the section's name without its dot and its header index. The
    // three rejected sections have the headers 3, 4 and 5, in the order in which they were added.
    auto warning = [&](const char* label, int index) {
        char offset[16];
        std::snprintf(offset, sizeof offset, "%x", b.offsets[size_t(index)]);
        return std::string("Warning, Rejecting illegal ") + label + " section header with sh_type=8   sh_offset=0x" +
               offset + "\n";
    };
    testing::internal::CaptureStdout();
    {
        ElfImage image(file.data(), uint32_t(file.size()), "out.elf", "tessaro_cc_converter");
        EXPECT_TRUE(image.parse());
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              warning("debug_line", 3) + warning("debug_frame", 4) + warning("debug_str", 5) +
                  "No segments needed LMA fixes\n");
    testing::internal::CaptureStdout();
    {
        // Uses a new ElfImage over the same bytes and calls reparse() in place of parse(). The
        // message about the segments is missing from its output too, not just the two other
        // warnings.
        ElfImage image(file.data(), uint32_t(file.size()), "out.elf", "tessaro_cc_converter");
        EXPECT_TRUE(image.reparse(false, {"D"}, nullptr));
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), warning("debug_line", 3));
}

}  // namespace
}  // namespace dwc::test
