#include "sections/SymTabSection.h"

#include <gtest/gtest.h>

namespace dwc {
namespace {

// Three 16-byte symbols, big-endian: values 0x10, 0x20, 0x30 in sections 1, 3
// and SHN_ABS.
std::vector<uint8_t> threeSymbols()
{
    std::vector<uint8_t> b(48, 0);
    const uint16_t shndx[] = {1, 3, 0xFFF1};
    for (int i = 0; i < 3; ++i) {
        b[size_t(16 * i + 7)] = uint8_t(0x10 * (i + 1));
        b[size_t(16 * i + 12)] = 0x12;
        b[size_t(16 * i + 14)] = uint8_t(shndx[i] >> 8);
        b[size_t(16 * i + 15)] = uint8_t(shndx[i]);
    }
    return b;
}

SectionHeader symtabHeader(uint32_t link, uint32_t info, uint32_t entsize)
{
    SectionHeader h;
    h.type = elf::SHT_SYMTAB;
    h.size = 48;
    h.link = link;
    h.info = info;
    h.entsize = entsize;
    return h;
}

TEST(SymTabSectionTest, LoadsTheGlobalSymbols)
{
    std::vector<uint8_t> bytes = threeSymbols();
    struct Case {
        uint32_t link, info, entsize;
        bool loads;
        std::vector<uint32_t> values;
    } cases[] = {
        {2, 1, 16, true, {0x20, 0x30}},
        {2, 0, 16, true, {0x10, 0x20, 0x30}},
        {2, 4, 16, true, {0x10, 0x20, 0x30}},  // more locals than entries: nothing skipped
        {5, 1, 16, false, {}},                 // no such string table
        {2, 1, 24, false, {}},
    };
    for (const Case& c : cases) {
        SymTabSection table(symtabHeader(c.link, c.info, c.entsize), ImageBytes{bytes.data(), 48, true}, 1);
        EXPECT_EQ(table.loadSymbols(5), c.loads);
        EXPECT_EQ(table.loaded(), c.loads);
        std::vector<uint32_t> values;
        for (const Symbol& s : table.symbols()) values.push_back(s.value);
        EXPECT_EQ(values, c.values) << c.info;
    }
    SymTabSection table(symtabHeader(2, 0, 16), ImageBytes{bytes.data(), 48, true}, 1);
    ASSERT_TRUE(table.loadSymbols(5));
    EXPECT_EQ(table.symbols()[0].info, 0x12);
    EXPECT_EQ(table.symbols()[1].shndx, 3);
}

TEST(SymTabSectionTest, SymbolsFollowTheirSectionsThroughAMerge)
{
    std::vector<uint8_t> bytes = threeSymbols();
    SectionMerge merge;
    merge.removed = {2};
    merge.mergedInto = {1};
    SymTabSection table(symtabHeader(4, 0, 16), ImageBytes{bytes.data(), 48, true}, 1);
    table.renumberSections(merge);
    ASSERT_TRUE(table.hasOwnOutput());
    const uint8_t* out = table.output().data();
    EXPECT_EQ(out[15], 1);       // section 1 stays
    EXPECT_EQ(out[31], 2);       // section 3 moves down
    EXPECT_EQ(out[46], 0xFF);    // SHN_ABS is no index
    EXPECT_EQ(out[47], 0xF1);
    EXPECT_EQ(bytes[31], 3);     // the image itself is untouched
}

}  // namespace
}  // namespace dwc

namespace dwc {
namespace {

TEST(SymTabSectionTest, DspRewriteMovesSymbolsWhoseInfoHasItsTwoLowBitsClear)
{
    // Names "keep" at 1, "other" at 6, "kee" at 12 and "keeper" at 16;
    // little-endian symbols.
    const std::string text("\0keep\0other\0kee\0keeper", 23);
    std::vector<uint8_t> names(text.begin(), text.end());
    struct Sym {
        uint32_t name, value;
        uint8_t info;
    };
    const Sym syms[] = {
        {6, 0x3000, 0x10},  // NOTYPE at the lowest data start
        {1, 0x3010, 0x10},  // NOTYPE, kept by name
        {6, 0x8004, 0x10},  // NOTYPE in code
        {6, 0x3000, 0x11},  // OBJECT
        {6, 0x100, 0x10},   // outside every DSP section
        {6, 0x3004, 0x04},  // FILE, local
        {6, 0x8008, 0x1C},  // type 12, global
        {6, 0x8008, 0x12},  // FUNC
        {6, 0x3008, 0x03},  // SECTION
        {12, 0x3014, 0x10}, // NOTYPE, a kept name's start
        {16, 0x3018, 0x10}, // NOTYPE, a kept name and more
        {0, 0x301c, 0x10},  // NOTYPE without a name
    };
    auto table = [&] {
        std::vector<uint8_t> b;
        for (const Sym& s : syms) {
            for (uint32_t v : {s.name, s.value, 0u}) for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
            b.insert(b.end(), {s.info, 0, 1, 0});
        }
        return b;
    };
    auto values = [](const std::vector<uint8_t>& b) {
        std::vector<uint32_t> v;
        for (size_t at = 4; at < b.size(); at += 16)
            v.push_back(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24);
        return v;
    };
    DspLayout dsp;
    dsp.add("DSP_DATA", 0x3000, 0x100);
    dsp.add("DSP_CODE", 0x8000, 0x100);
    SectionHeader stringsHeader;
    stringsHeader.type = elf::SHT_STRTAB;
    stringsHeader.size = uint32_t(names.size());
    StringTableSection strings(stringsHeader, ImageBytes{names.data(), uint32_t(names.size()), false}, 2);
    struct Case {
        bool isDspFile;
        std::vector<uint32_t> want;
    };
    const Case cases[] = {
        {true, {0, 0x10, 0x8004, 0x3000, 0x100, 0x4, 0x8008, 0x8008, 0x3008, 0x14, 0x18, 0x1c}},
        {false, {0xFFFFFFFF, 0x3010, 0xFFFFFFFF, 0x3000, 0x100, 0xFFFFFFFF, 0xFFFFFFFF, 0x8008, 0x3008, 0xFFFFFFFF,
                 0xFFFFFFFF, 0xFFFFFFFF}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = table();
        SectionHeader h = symtabHeader(2, 0, 16);
        h.size = uint32_t(bytes.size());
        SymTabSection symbols(h, ImageBytes{bytes.data(), uint32_t(bytes.size()), false}, 1);
        // A name kept twice, and an empty one that keeps no symbol.
        KeepNames keep(nullptr);
        for (const char* name : {"keep", "", "keep"}) keep.add(name);
        symbols.rewriteForDsp(dsp, c.isDspFile, keep, &strings);
        EXPECT_EQ(values(bytes), c.want) << c.isDspFile;
    }
}

// A symbol of name offset 0 has no name, also where the table holds a kept
// name at its first byte.
TEST(SymTabSectionTest, ASymbolOfNameOffsetZeroIsNeverKeptByName)
{
    std::vector<uint8_t> names{'k', 'e', 'e', 'p', 0};
    SectionHeader stringsHeader;
    stringsHeader.type = elf::SHT_STRTAB;
    stringsHeader.size = uint32_t(names.size());
    StringTableSection strings(stringsHeader, ImageBytes{names.data(), uint32_t(names.size()), false}, 2);
    DspLayout dsp;
    dsp.add("DSP_DATA", 0x3000, 0x100);
    std::vector<uint8_t> bytes(16, 0);
    bytes[5] = 0x30;  // value 0x3000, no type, name offset 0
    SectionHeader h = symtabHeader(2, 0, 16);
    h.size = uint32_t(bytes.size());
    SymTabSection symbols(h, ImageBytes{bytes.data(), uint32_t(bytes.size()), false}, 1);
    KeepNames keep(nullptr);
    keep.add("keep");
    symbols.rewriteForDsp(dsp, false, keep, &strings);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 4, bytes.begin() + 8), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(SymTabSectionTest, AmongManyKeepNamesOnlyAnEqualNameKeepsASymbol)
{
    // More keep names than a set looks through one by one, the longest of
    // 100 bytes; symbols of no type in DSP data named by each of them, by
    // names one byte shorter or longer, and by a name far longer than any.
    const std::string longest(100, 'L');
    KeepNames keep(nullptr);
    for (int k = 0; k < 30; ++k) keep.add("k" + std::to_string(k));
    keep.add(longest);
    struct Case {
        std::string name;
        bool kept;
    } cases[] = {
        {"k7", true},
        {"k29", true},
        {"k", false},
        {"k70", false},
        {longest, true},
        {longest + "L", false},
        {longest.substr(1), false},
        {std::string(5000, 'L'), false},
    };
    std::string text(1, '\0');
    std::vector<uint8_t> bytes;
    for (const Case& c : cases) {
        const auto name = uint32_t(text.size());
        text += c.name + '\0';
        for (uint32_t v : {name, 0x3000u, 0u}) for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
        bytes.insert(bytes.end(), {0x10, 0, 1, 0});
    }
    SectionHeader stringsHeader;
    stringsHeader.type = elf::SHT_STRTAB;
    stringsHeader.size = uint32_t(text.size());
    StringTableSection strings(stringsHeader,
                               ImageBytes{reinterpret_cast<uint8_t*>(text.data()), stringsHeader.size, false}, 2);
    SectionHeader h = symtabHeader(2, 0, 16);
    h.size = uint32_t(bytes.size());
    SymTabSection symbols(h, ImageBytes{bytes.data(), h.size, false}, 1);
    DspLayout dsp;
    dsp.add("DSP_DATA", 0x3000, 0x100);
    symbols.rewriteForDsp(dsp, false, keep, &strings);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const uint8_t* v = bytes.data() + 16 * i + 4;
        const uint32_t value = uint32_t(v[0]) | uint32_t(v[1]) << 8 | uint32_t(v[2]) << 16 | uint32_t(v[3]) << 24;
        EXPECT_EQ(value, cases[i].kept ? 0x3000u : 0xFFFFFFFFu)
            << cases[i].name.substr(0, 8) << ", " << cases[i].name.size() << " bytes";
    }
}

}  // namespace
}  // namespace dwc
