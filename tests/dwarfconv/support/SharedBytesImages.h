#pragma once
// Little-endian images whose sections share bytes, re-read for the DSP
// section "DSP_DATA": a .debug_ranges inside .debug_abbrev, a .symtab inside
// .strtab, a .debug_ranges inside a section's name, a .debug_str inside
// .debug_info, and a .symtab inside .debug_str. The re-read's passes rewrite
// the shared bytes in place.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dwarfconv/support/ScaleImages.h"

namespace dwc::test::shared {

using scale::Bytes;

struct SharedImage {
    Bytes file;
    uint32_t shared = 0;  // the file offset of the bytes the sections share
    uint32_t symbol = 0;  // the file offset of st_value of a symbol kept by the name its table holds now
};

inline TestSection dspData(uint32_t addr, uint32_t size)
{
    TestSection s = scale::section("DSP_DATA", Bytes(size, 0x80));
    s.flags = 3;  // SHF_WRITE | SHF_ALLOC
    s.addr = addr;
    return s;
}

// The second declaration's first 8 bytes read as a range list entry that
// starts in DSP data: the ranges rewrite drops it, writing zeros over the
// declaration. shared: the declaration.
inline SharedImage rangesInAbbreviations()
{
    using namespace scale;
    Bytes abbrev;
    declare(abbrev, 1, 0x11, true, {});
    const uint32_t second = uint32_t(abbrev.size());
    declare(abbrev, 2, 0x34, false, {{0x03, 0x08}});
    abbrev.push_back(0);
    ElfBuilder b;
    b.add(dspData(0x03003400, 16));
    const int abbrevIndex = b.add(section(".debug_abbrev", abbrev));
    b.add(section(".debug_info", unit(0, {1, 2, 'v', 0, 0})));
    const int ranges = b.add(section(".debug_ranges", Bytes(8, 0x55)));
    SharedImage image{b.build(), 0};
    image.shared = b.offsets[size_t(abbrevIndex)] + second;
    b.setSectionField(image.file, ranges, 4, image.shared);
    return image;
}

// The label external and kept by name in symbolsInNames.
inline const std::string KEPT_LABEL(68, 'A');

// .symtab inside .strtab: entry 5's value, rewritten to 0xFFFFFFFF, ended a
// name that runs from entry 1 through it, KEPT_LABEL. Entries 0 and 6 name
// it, both of no type in DSP data; entries 1 to 4 are objects of bytes 'A'.
// shared: the symbols.
inline SharedImage symbolsInNames()
{
    using namespace scale;
    Bytes abbrev;
    declare(abbrev, 1, 0x11, true, {});
    declare(abbrev, 2, 0x0a, false, {{0x03, 0x08}, {0x3f, 0x0c}, {0x11, 0x01}});
    abbrev.push_back(0);
    Bytes dies = {1, 2};
    text(dies, KEPT_LABEL);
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
    for (int i = 0; i < 4; ++i) names.insert(names.end(), 16, 'A');
    symbol(0x41414141, 0x40000000, 0x41414141, 0x10, 0x41, 0x4141);
    symbol(symtabAt + 16, 0x40000004, 0, 0x10, 0, 1);
    const uint32_t symtabSize = uint32_t(names.size()) - symtabAt;
    names.insert(names.end(), 64, 'y');
    names.push_back(0);

    ElfBuilder b;
    b.add(dspData(0x40000000, 0x100));
    b.add(section(".debug_abbrev", abbrev));
    b.add(section(".debug_info", unit(0, dies)));
    TestSection symtab = section(".symtab", Bytes(symtabSize, 0));
    symtab.type = 2;
    symtab.entsize = 16;
    symtab.link = 5;  // the .strtab after it
    const int symtabIndex = b.add(symtab);
    TestSection strtab = section(".strtab", names);
    strtab.type = 3;
    const int strtabIndex = b.add(strtab);
    SharedImage image{b.build(), 0};
    image.shared = b.offsets[size_t(strtabIndex)] + symtabAt;
    b.setSectionField(image.file, symtabIndex, 4, image.shared);
    return image;
}

// A .symtab after its string table, one global symbol of no type in
// DSP_DATA per (name offset, value).
inline TestSection dspSymbols(uint32_t link, const std::vector<std::pair<uint32_t, uint32_t>>& symbols)
{
    using namespace scale;
    Bytes table(16, 0);
    for (const auto& [name, value] : symbols) {
        u32(table, name);
        u32(table, value);
        u32(table, 0);
        table.insert(table.end(), {0x10, 0});
        u16(table, 1);
    }
    TestSection symtab = section(".symtab", table);
    symtab.type = 2;
    symtab.entsize = 16;
    symtab.info = 1;
    symtab.link = link;
    return symtab;
}

// The name of a section, 100 bytes 'A', of which the 8 from its 71st read as
// a range list entry in DSP data: the ranges rewrite writes zeros over them.
// The section-name table is also the symbols' string table, and its one
// symbol names that section's name; an external label keeps the name's first
// 70 bytes. shared: the 8 bytes.
inline SharedImage rangesInASectionName()
{
    using namespace scale;
    const std::string name(100, 'A');
    Bytes dies = {1};
    externalLabel(dies, name.substr(0, 70), 0x41414110);
    dies.push_back(0);
    ElfBuilder b;
    b.add(dspData(0x41414100, 0x100));
    const int named = b.add(section(name, {}));
    b.add(section(".debug_abbrev", labelDeclarations()));
    b.add(section(".debug_info", unit(0, dies)));
    const int ranges = b.add(section(".debug_ranges", Bytes(8, 0)));
    const auto names = int(b.sections.size() + 2);  // the section-name table behind .symtab
    const int symtab = b.add(dspSymbols(uint32_t(names), {{0, 0x41414120}}));
    SharedImage image{b.build(), 0, b.offsets[size_t(symtab)] + 20};
    const uint32_t nameAt = b.sectionField(image.file, named, 0);
    set32(image.file, image.symbol - 4, nameAt);
    image.shared = b.offsets[size_t(names)] + nameAt + 70;
    b.setSectionField(image.file, ranges, 4, image.shared);
    return image;
}

// .debug_str inside .debug_info: its first 72 bytes are those of a label's
// constant, its next 4 the label's DW_AT_low_pc in DSP data, which the
// rewrite sets to 0xFFFFFFFF. An external label before it is named from
// .debug_str's second byte, one after it from laterName. The sections, to
// which symbols are added; pointStrings moves .debug_str into .debug_info
// once the image is built.
struct LabelsAroundAConstant {
    ElfBuilder b;
    int info = 0, str = 0;
    uint32_t strings = 0;  // .debug_str's offset in the unit
    void pointStrings(Bytes& file) const { b.setSectionField(file, str, 4, b.offsets[size_t(info)] + strings); }
};
inline LabelsAroundAConstant labelsAroundAConstant(uint32_t laterName)
{
    using namespace scale;
    Bytes abbrev = labelDeclarations(true);
    abbrev.pop_back();
    declare(abbrev, 3, 0x0a, false, {{0x1c, 0x0a}, {0x11, 0x01}});
    abbrev.push_back(0);
    Bytes dies = {1, 2};
    u32(dies, 1);
    dies.push_back(1);
    u32(dies, 0x40000010);
    dies.insert(dies.end(), {3, 72});
    LabelsAroundAConstant made;
    made.strings = 11 + uint32_t(dies.size());  // from the unit's start
    dies.insert(dies.end(), 72, 'A');
    u32(dies, 0x40000000);
    dies.push_back(2);
    u32(dies, laterName);
    dies.push_back(1);
    u32(dies, 0x40000020);
    dies.push_back(0);
    made.b.add(dspData(0x40000000, 0x100));
    made.b.add(section(".debug_abbrev", abbrev));
    made.info = made.b.add(section(".debug_info", unit(0, dies)));
    made.str = made.b.add(section(".debug_str", Bytes(81, 0)));
    return made;
}

// labelsAroundAConstant with the label after the constant named from the
// second byte, when that name has grown by the 4 bytes; the symbols' string
// table is .debug_str, and its one symbol names the second byte (a name
// offset of 0 names nothing). shared: .debug_str.
inline SharedImage stringsInInfo()
{
    LabelsAroundAConstant made = labelsAroundAConstant(1);
    const int symtab = made.b.add(dspSymbols(uint32_t(made.str), {{1, 0x40000030}}));
    SharedImage image{made.b.build(), 0, made.b.offsets[size_t(symtab)] + 20};
    image.shared = made.b.offsets[size_t(made.info)] + made.strings;
    made.pointStrings(image.file);
    return image;
}

// An image re-read for "DSP_DATA" whose symbols the final output keeps by
// name or not: the file offset of each one's st_value, and the value it
// must then have.
struct KeptSymbolsImage {
    Bytes file;
    std::vector<std::pair<uint32_t, uint32_t>> values;
};

// A .strtab of names, and a .symtab after it with one symbol of no type in
// DSP data for each, at value + 4k; values are those the final output keeps
// of the kept ones, 0xFFFFFFFF for the others.
inline void addKeptSymbols(ElfBuilder& b, KeptSymbolsImage& image,
                           const std::vector<std::pair<std::string, bool>>& names, uint32_t value)
{
    Bytes table(1, 0);
    std::vector<std::pair<uint32_t, uint32_t>> symbols;
    for (size_t k = 0; k < names.size(); ++k) {
        symbols.emplace_back(uint32_t(table.size()), value + 4 * uint32_t(k));
        scale::text(table, names[k].first);
    }
    TestSection strtab = scale::section(".strtab", table);
    strtab.type = 3;
    const int strtabIndex = b.add(strtab);
    const int symtab = b.add(dspSymbols(uint32_t(strtabIndex), symbols));
    image.file = b.build();
    for (size_t k = 0; k < names.size(); ++k)
        image.values.emplace_back(b.offsets[size_t(symtab)] + 16 * uint32_t(k + 1) + 4,
                                  names[k].second ? symbols[k].second : 0xFFFFFFFF);
}

// labelsAroundAConstant with both labels named from .debug_str's second
// byte: the first keeps the name as it was, "A" 71 times, the second the
// name the rewrite made longer.
inline KeptSymbolsImage keptNamesBeforeAndAfterARewrite()
{
    LabelsAroundAConstant made = labelsAroundAConstant(1);
    const std::string before(71, 'A');
    KeptSymbolsImage image;
    addKeptSymbols(made.b, image,
                   {{before, true}, {before + "\xff\xff\xff\xff\x02\x01", true}, {before.substr(1), false},
                    {before + "A", false}},
                   0x40000030);
    made.pointStrings(image.file);
    return image;
}

// .symtab inside .debug_str, from its byte 51: an external label names the
// table's second byte, "B" 70 times and then the bytes of symbol 1's
// st_value, 0x41414120 in DSP data. Symbol 1 is named by none; its value,
// rewritten to 0xFFFFFFFF, makes that name another before symbols 2 and 3
// name it as it was and as it becomes.
inline KeptSymbolsImage keptNameUnderTheSymbols()
{
    using namespace scale;
    Bytes dies = {1, 2};
    u32(dies, 1);
    dies.push_back(1);
    u32(dies, 0x41414110);
    dies.push_back(0);
    const std::string name(70, 'B');
    const std::string before = name + "\x20\x41\x41\x41", after = name + "\xff\xff\xff\xff";
    const uint32_t symbolsAt = 51;
    Bytes strings(1, 0);
    strings.insert(strings.end(), name.begin(), name.end());
    u32(strings, 0x41414120);
    u32(strings, 0);
    strings.insert(strings.end(), {0x10, 0});
    u16(strings, 1);
    const uint32_t entries = 4, laterAt = uint32_t(strings.size());  // symbols 2 and 3 go here
    strings.resize(symbolsAt + 16 * entries, 0);

    ElfBuilder b;
    b.add(dspData(0x41414100, 0x100));
    b.add(section(".debug_abbrev", labelDeclarations(true)));
    b.add(section(".debug_info", unit(0, dies)));
    const int str = b.add(section(".debug_str", strings));
    KeptSymbolsImage image;
    addKeptSymbols(b, image, {{before, true}, {after, false}}, 0x41414124);
    // The two symbols built, moved behind symbol 1 in .debug_str, where the
    // table is pointed.
    const uint32_t built = b.sectionField(image.file, str + 2, 4);
    const uint32_t moved = b.offsets[size_t(str)] + symbolsAt;
    std::copy_n(image.file.begin() + built + 16, 32, image.file.begin() + b.offsets[size_t(str)] + laterAt);
    b.setSectionField(image.file, str + 2, 4, moved);
    b.setSectionField(image.file, str + 2, 5, 16 * entries);
    for (auto& value : image.values) value.first = moved + (value.first - built) + 16;
    return image;
}

}  // namespace dwc::test::shared
