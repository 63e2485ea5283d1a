#include "sections/SymTabSection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <set>
#include <string>

#include "dwarfconv/support/Growth.h"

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

// Little-endian 16-byte symbols of (name offset, value, section index).
std::vector<uint8_t> symbolBytes(const std::vector<std::array<uint32_t, 3>>& symbols)
{
    std::vector<uint8_t> bytes;
    for (const auto& [name, value, shndx] : symbols) {
        for (uint32_t v : {name, value, 0u}) for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
        bytes.insert(bytes.end(), {0x10, 0, uint8_t(shndx), uint8_t(shndx >> 8)});
    }
    return bytes;
}

TEST(SymTabSectionTest, SymbolsOfWhichNoneLiesInASectionAreLookedAtOnce)
{
    // Undefined and absolute symbols, as many as there are look-ups, each
    // at an address looked up: no look-up finds a name, and the cost grows
    // with the table.
    std::vector<uint8_t> text{0, 'v', 0};
    SectionHeader stringsHeader;
    stringsHeader.type = elf::SHT_STRTAB;
    stringsHeader.size = uint32_t(text.size());
    const StringTableSection strings(stringsHeader, ImageBytes{text.data(), uint32_t(text.size()), false}, 2);
    const auto seconds = [&](uint32_t count) {
        std::vector<std::array<uint32_t, 3>> all;
        for (uint32_t k = 0; k < count; ++k) all.push_back({1, 0x1000 + 4 * k, k % 2 ? 0u : 0xFFF1u});
        std::vector<uint8_t> bytes = symbolBytes(all);
        SectionHeader h = symtabHeader(2, 0, 16);
        h.size = uint32_t(bytes.size());
        SymTabSection symbols(h, ImageBytes{bytes.data(), uint32_t(bytes.size()), false}, 1);
        EXPECT_TRUE(symbols.loadSymbols(5));
        return test::processorSeconds([&] {
            size_t named = 0;
            for (uint32_t k = 0; k < count; ++k) named += symbols.findSymbolName(0x1000 + 4 * k, strings).has_value();
            EXPECT_EQ(named, 0u);
        });
    };
    EXPECT_TRUE(test::growsWithTheInput(seconds, 5000, test::SMALL_TIME_FLOOR));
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

// The names of symbols that lie in their own string table, as the values
// written leave them: the table of symbols and names, and where the symbols
// start in it.
struct SymbolsInNames {
    std::vector<uint8_t> bytes;
    uint32_t tableAt = 0;
    uint32_t entries = 0;
};

// Runs the final output's DSP rewrite over them, with the names kept and
// DSP data at data.
void rewriteInNames(SymbolsInNames& in, const std::set<std::string>& keep, uint32_t data)
{
    KeepNames kept(nullptr);
    for (const std::string& name : keep) kept.add(name);
    SectionHeader namesHeader;
    namesHeader.type = elf::SHT_STRTAB;
    namesHeader.size = uint32_t(in.bytes.size());
    StringTableSection names(namesHeader, ImageBytes{in.bytes.data(), uint32_t(in.bytes.size()), false}, 2);
    SectionHeader h = symtabHeader(2, 0, 16);
    h.size = 16 * in.entries;
    SymTabSection symbols(h, ImageBytes{in.bytes.data() + in.tableAt, h.size, false}, 1);
    DspLayout dsp;
    dsp.add("DSP_DATA", data, 0x100);
    symbols.rewriteForDsp(dsp, false, kept, &names);
}

uint32_t valueOf(const SymbolsInNames& in, uint32_t entry)
{
    const uint8_t* v = in.bytes.data() + in.tableAt + 16 * entry + 4;
    return uint32_t(v[0]) | uint32_t(v[1]) << 8 | uint32_t(v[2]) << 16 | uint32_t(v[3]) << 24;
}

TEST(SymTabSectionTest, ALongNameIsJudgedOnceUntilAValueIsWrittenIntoIt)
{
    constexpr uint32_t DATA = 0x41414100, NO_NAME = 0x61616161;
    const auto put = [](std::vector<uint8_t>& bytes, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
    };
    const auto symbol = [&](std::vector<uint8_t>& bytes, uint32_t name, uint32_t value) {
        put(bytes, name);
        put(bytes, value);
        put(bytes, NO_NAME);
        put(bytes, 0x61616110);  // of no type
    };

    {
        // Entry 0 names the long name that starts behind its value, entries
        // 1 to 5 are of no name and keep their values, entry 6 gets
        // 0xFFFFFFFF, and entry 7 names the long name again. The name, of
        // more than 80 bytes, runs through entry 6's value, or ends at its
        // first byte (a zero, the value's lowest), or ends right before it.
        // Kept is the name as the value written leaves it: entry 7 is kept,
        // entry 0 only when the name stays as it was.
        constexpr uint32_t TABLE_AT = 16, WRITTEN = 6;
        const struct Case {
            const char* where;
            uint32_t writtenName, writtenValue;
            bool firstKept;
        } cases[] = {
            {"through the value", NO_NAME, DATA + 1, false},
            {"at the value's zero", NO_NAME, DATA, false},
            {"before the value", 0x00616161, DATA + 1, true},
        };
        for (const Case& c : cases) {
            SymbolsInNames in{std::vector<uint8_t>(TABLE_AT, 'x'), TABLE_AT, WRITTEN + 2};
            in.bytes[0] = 0;
            const uint32_t longName = TABLE_AT + 8;
            symbol(in.bytes, longName, DATA + 2);
            for (uint32_t e = 1; e < WRITTEN; ++e) symbol(in.bytes, NO_NAME, NO_NAME);
            symbol(in.bytes, c.writtenName, c.writtenValue);
            symbol(in.bytes, longName, DATA + 3);
            in.bytes.push_back(0);
            std::vector<uint8_t> written = in.bytes;
            const auto writtenAt = written.begin() + TABLE_AT + 16 * WRITTEN + 4;
            std::fill(writtenAt, writtenAt + 4, 0xFF);
            const std::string kept(reinterpret_cast<const char*>(written.data()) + longName);
            ASSERT_GT(kept.size(), 80u) << c.where;
            rewriteInNames(in, {kept}, DATA);
            EXPECT_EQ(valueOf(in, 0), c.firstKept ? DATA + 2 : 0xFFFFFFFF) << c.where;
            EXPECT_EQ(valueOf(in, WRITTEN), 0xFFFFFFFF) << c.where;
            EXPECT_EQ(valueOf(in, WRITTEN + 1), DATA + 3) << c.where;
        }
    }
    {
        // Tables of few zeros. Most symbols have no name (an offset past the
        // table, of no zero byte) and a value in DSP data whose bytes hold a
        // zero or none; the others share a few names, long ones among them,
        // that run through symbols, so that the values written land in
        // names, in their terminating zeros or beside them. Kept are names
        // the shared offsets read before and after the writes. Each symbol
        // is judged by its name as the table holds it when its turn comes,
        // as a model that reads every name afresh judges it.
        std::mt19937 random(116);
        for (int round = 0; round < 300; ++round) {
            SymbolsInNames in;
            in.bytes.resize(1000);
            for (uint8_t& b : in.bytes) b = random() % 60 == 0 ? 0 : uint8_t('a' + random() % 2);
            in.tableAt = 100 + uint32_t(random() % 200) / 4 * 4;
            in.entries = 20 + random() % 20;
            std::vector<uint32_t> shared;
            for (int k = 0; k < 4; ++k)
                shared.push_back(k % 2 ? uint32_t(random() % in.bytes.size())
                                       : in.tableAt - 80 + uint32_t(random() % 200));
            std::vector<uint8_t> table;
            for (uint32_t e = 0; e < in.entries; ++e) {
                // A value of a zero byte ends a name until it is written.
                symbol(table, random() % 3 ? NO_NAME : shared[random() % shared.size()],
                       random() % 5 ? DATA + (random() % 3 ? random() % 0x100 : 0) : NO_NAME);
                if (random() % 5 == 0) table.end()[-4] = 0x11;  // st_info of an object, which keeps its value
            }
            std::copy(table.begin(), table.end(), in.bytes.begin() + in.tableAt);
            const auto nameAt = [](const std::vector<uint8_t>& b, uint32_t offset) {
                if (offset == 0 || offset >= b.size()) return std::string();
                const auto* text = reinterpret_cast<const char*>(b.data());
                return std::string(text + offset, strnlen(text + offset, b.size() - offset));
            };
            std::set<std::string> keep;
            const auto judge = [&](std::vector<uint8_t>& b) {
                const auto word = [](const uint8_t* at) {
                    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
                };
                for (uint32_t e = 0; e < in.entries; ++e) {
                    uint8_t* entry = b.data() + in.tableAt + 16 * e;
                    if ((entry[12] & 3) != 0) continue;
                    const std::string text = nameAt(b, word(entry));
                    if (!text.empty() && keep.count(text)) continue;
                    const uint32_t value = word(entry + 4);
                    if (value >= DATA && value < DATA + 0x100) std::fill(entry + 4, entry + 8, 0xFF);
                }
            };
            std::vector<uint8_t> after = in.bytes;
            judge(after);
            for (const uint32_t name : shared) {
                if (random() % 2) keep.insert(nameAt(in.bytes, name));
                if (random() % 2) keep.insert(nameAt(after, name));
            }
            keep.erase("");
            std::vector<uint8_t> model = in.bytes;
            judge(model);
            rewriteInNames(in, keep, DATA);
            ASSERT_TRUE(in.bytes == model) << "round " << round;
        }
    }
    {
        // Symbols that all name one long name beside 9 keep names as long,
        // whose values are written into the names behind it: no symbol but
        // the first looks at the long name, and the cost grows with the
        // table. Every value is written.
        const auto rewrite = [&](uint32_t symbols) {
            const std::string name(4 * size_t(symbols), 'n');
            SymbolsInNames in{{0}, 0, symbols};
            in.bytes.insert(in.bytes.end(), name.begin(), name.end());
            in.bytes.push_back(0);
            in.tableAt = uint32_t(in.bytes.size());
            for (uint32_t e = 0; e < symbols; ++e) symbol(in.bytes, 1, DATA + 1);
            std::set<std::string> keep;
            for (char c = 'a'; c < 'a' + 9; ++c) keep.insert(std::string(name.size(), c));
            const double seconds = test::processorSeconds([&] { rewriteInNames(in, keep, DATA); }, 1);
            for (uint32_t e = 0; e < symbols; ++e)
                if (valueOf(in, e) != 0xFFFFFFFF) {
                    ADD_FAILURE() << "symbol " << e << " kept its value";
                    break;
                }
            return seconds;
        };
        EXPECT_TRUE(test::growsWithTheInput(rewrite, 4000, test::TIME_FLOOR));
    }
}

}  // namespace
}  // namespace dwc
