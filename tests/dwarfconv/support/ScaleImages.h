#pragma once
// Little-endian images whose size is a count, for the converter's tests and
// its scale benchmark: many units with their own tables, line programs and
// address ranges; units over one large shared table; many DIEs whose new
// declarations are interned into a large table; a PYK line program of many
// rows of line 0; labels and symbols that the DSP pass keeps by name;
// variables named through one long chain of pointer types; a section-name
// table of zeros; many headers over one code region; many symbols or
// sections that name one long name; many labels that name one long name or
// its suffixes; and, in the block at the end, symbols whose values are
// written into their own string table, units that name one long producer or
// its suffixes, and nameless variables of one structure type; DIEs of
// declarations of as many values without bytes, and declarations of shapes
// that an unkeyed hash piles up; and shapes, names and symbols that the
// standard library's hash tables would pile into one bucket.
#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "dwarfconv/support/CollidingNames.h"
#include "dwarfconv/support/ElfBuilder.h"

namespace dwc::test::scale {

using Bytes = std::vector<uint8_t>;

inline void uleb(Bytes& out, uint32_t value)
{
    do {
        const uint8_t byte = value & 0x7f;
        value >>= 7;
        out.push_back(byte | (value ? 0x80 : 0));
    } while (value);
}
inline void u16(Bytes& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
inline void u32(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
inline void text(Bytes& out, const std::string& s)
{
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
}
inline void set32(Bytes& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// count copies of piece at out's end, each then changed by patch(copy, k):
// an image of many like units is made in one pass over its bytes.
template <typename Patch>
inline void appendCopies(Bytes& out, const Bytes& piece, uint32_t count, Patch&& patch)
{
    const size_t start = out.size();
    out.resize(start + piece.size() * count);
    for (uint32_t k = 0; k < count; ++k) {
        uint8_t* copy = out.data() + start + k * piece.size();
        std::copy(piece.begin(), piece.end(), copy);
        patch(copy, k);
    }
}
inline void put32(uint8_t* at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
}

// One declaration: code, tag, children flag, (name, form) pairs.
inline void declare(Bytes& table, uint32_t code, uint32_t tag, bool children,
                    std::initializer_list<std::pair<uint32_t, uint32_t>> specs)
{
    uleb(table, code);
    uleb(table, tag);
    table.push_back(children ? 1 : 0);
    for (const auto& [name, form] : specs) {
        uleb(table, name);
        uleb(table, form);
    }
    table.push_back(0);
    table.push_back(0);
}

// A DWARF 2 unit header in front of dies; returns the unit.
inline Bytes unit(uint32_t abbrevOffset, const Bytes& dies)
{
    Bytes out;
    u32(out, uint32_t(dies.size() + 7));
    u16(out, 2);
    u32(out, abbrevOffset);
    out.push_back(4);
    out.insert(out.end(), dies.begin(), dies.end());
    return out;
}

// The same of DWARF 5 (DW_UT_compile), which the converter keeps as it is.
inline Bytes unit5(uint32_t abbrevOffset, const Bytes& dies)
{
    Bytes out;
    u32(out, uint32_t(dies.size() + 8));
    u16(out, 5);
    out.insert(out.end(), {1, 4});  // DW_UT_compile, address size
    u32(out, abbrevOffset);
    out.insert(out.end(), dies.begin(), dies.end());
    return out;
}

// A DWARF 2 line program (minimum_instruction_length 1, line_base -3,
// line_range 12, opcode_base 10) over the opcodes.
inline Bytes lineProgram(const Bytes& opcodes)
{
    Bytes header = {1, 1, Bytes::value_type(-3), 12, 10, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0};
    text(header, "a.c");
    header.insert(header.end(), {0, 0, 0, 0});
    Bytes out;
    u32(out, 0);
    u16(out, 2);
    u32(out, uint32_t(header.size()));
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), opcodes.begin(), opcodes.end());
    set32(out, 0, uint32_t(out.size() - 4));
    return out;
}

inline void setAddress(Bytes& out, uint32_t address)
{
    out.insert(out.end(), {0, 5, 2});
    u32(out, address);
}
inline void endSequence(Bytes& out)
{
    out.insert(out.end(), {0, 1, 1});
}

inline TestSection section(const std::string& name, Bytes data)
{
    TestSection s;
    s.name = name;
    s.data = std::move(data);
    return s;
}

// A code section, then .symtab with one global symbol per (name offset,
// address), of no type (st_info 0x10) in the code section, or in the
// section index sectionOf gives for each, and the .strtab names after it;
// returns the .strtab's index.
inline int addSymbolTable(ElfBuilder& b, const Bytes& names, const std::vector<std::pair<uint32_t, uint32_t>>& symbols,
                          uint16_t (*sectionOf)(size_t symbol) = nullptr)
{
    TestSection code = section("P", Bytes(16, 0));
    code.flags = 6;
    code.addr = 0x1000;
    const int codeIndex = b.add(code);
    Bytes table(16, 0);
    for (size_t k = 0; k < symbols.size(); ++k) {
        u32(table, symbols[k].first);
        u32(table, symbols[k].second);
        u32(table, 0);
        table.push_back(0x10);
        table.push_back(0);
        u16(table, sectionOf ? sectionOf(k) : uint16_t(codeIndex));
    }
    TestSection symtab = section(".symtab", table);
    symtab.type = 2;
    symtab.entsize = 16;
    symtab.info = 1;
    symtab.link = uint32_t(b.sections.size() + 2);  // the .strtab after it
    b.add(symtab);
    TestSection strtab = section(".strtab", names);
    strtab.type = 3;
    return b.add(strtab);
}

// The same with one global symbol per (name, address).
inline void addSymbols(ElfBuilder& b, const std::vector<std::pair<std::string, uint32_t>>& symbols,
                       uint16_t (*sectionOf)(size_t symbol) = nullptr)
{
    Bytes names(1, 0);
    std::vector<std::pair<uint32_t, uint32_t>> entries;
    for (const auto& [name, address] : symbols) {
        entries.emplace_back(uint32_t(names.size()), address);
        text(names, name);
    }
    addSymbolTable(b, names, entries, sectionOf);
}

// A .debug_aranges set of one range for the unit at unitAt.
inline Bytes arangeSet(uint32_t unitAt, uint32_t address, uint32_t length)
{
    Bytes set;
    u32(set, 24);
    u16(set, 2);
    u32(set, unitAt);
    set.insert(set.end(), {4, 0});
    for (uint32_t v : {address, length, 0u, 0u}) u32(set, v);
    return set;
}

// An image of the builder's sections, then .debug_abbrev, one unit of the
// dies, and the symbols.
inline Bytes oneUnitImage(ElfBuilder b, const Bytes& abbrev, const Bytes& dies,
                          const std::vector<std::pair<std::string, uint32_t>>& symbols,
                          uint16_t (*sectionOf)(size_t symbol) = nullptr)
{
    b.add(section(".debug_abbrev", abbrev));
    b.add(section(".debug_info", unit(0, dies)));
    addSymbols(b, symbols, sectionOf);
    return b.build();
}

// Units of one DIE each (18 bytes), every one with its own abbreviation
// table (10 bytes) and line program (UNIT_PROGRAM bytes) and a
// .debug_aranges set: unit k's DIE, of code k % 126 + 1, has DW_LANG 0x8000
// and no addresses, so it gains DW_AT_ranges; its program sets the address
// 0x1000 + 16k, and its set gives it the range of 16 bytes there.
struct UnitsSections {
    Bytes abbrev, info, line, aranges;
};
constexpr uint32_t UNIT_SIZE = 18, UNIT_TABLE = 10, UNIT_PROGRAM = 44;
inline uint32_t unitAddress(uint32_t k)
{
    return 0x1000 + 16 * k;
}
inline UnitsSections unitsSections(uint32_t units)
{
    // One unit's pieces, their numbers set for each unit.
    Bytes table;
    declare(table, 1, 0x11, false, {{0x13, 0x05}, {0x10, 0x06}});
    table.push_back(0);
    Bytes die = {1};
    u16(die, 0x8000);
    u32(die, 0);
    const Bytes info = unit(0, die);
    Bytes opcodes;
    setAddress(opcodes, 0);
    opcodes.push_back(1);
    endSequence(opcodes);
    const Bytes program = lineProgram(opcodes);
    const size_t addressAt = program.size() - opcodes.size() + 3;
    UnitsSections s;
    appendCopies(s.abbrev, table, units, [](uint8_t* copy, uint32_t k) { copy[0] = uint8_t(k % 126 + 1); });
    appendCopies(s.info, info, units, [](uint8_t* copy, uint32_t k) {
        put32(copy + 6, k * UNIT_TABLE);
        copy[11] = uint8_t(k % 126 + 1);
        put32(copy + 14, k * UNIT_PROGRAM);
    });
    appendCopies(s.line, program, units, [&](uint8_t* copy, uint32_t k) { put32(copy + addressAt, unitAddress(k)); });
    appendCopies(s.aranges, arangeSet(0, 0, 16), units, [](uint8_t* copy, uint32_t k) {
        put32(copy + 6, k * UNIT_SIZE);
        put32(copy + 12, unitAddress(k));
    });
    return s;
}
inline Bytes unitsImage(const UnitsSections& s)
{
    ElfBuilder b;
    b.add(section(".debug_abbrev", s.abbrev));
    b.add(section(".debug_info", s.info));
    b.add(section(".debug_line", s.line));
    b.add(section(".debug_aranges", s.aranges));
    return b.build();
}
inline Bytes unitsImage(uint32_t units)
{
    return unitsImage(unitsSections(units));
}

// Units of one unit DIE each, of the code, of the maker's language and
// without addresses, unit k over the table at tables[k % tables.size()] of
// .debug_abbrev, each with a .debug_aranges set: each unit DIE gains
// DW_AT_ranges.
inline Bytes languageUnitsImage(const Bytes& abbrev, uint32_t code, const std::vector<uint32_t>& tables,
                                uint32_t units)
{
    Bytes die;
    uleb(die, code);
    u16(die, 0x8000);
    const Bytes one = unit(0, die);
    const auto size = uint32_t(one.size());
    Bytes info, aranges;
    appendCopies(info, one, units, [&](uint8_t* copy, uint32_t k) { put32(copy + 6, tables[k % tables.size()]); });
    appendCopies(aranges, arangeSet(0, 0, 16), units, [&](uint8_t* copy, uint32_t k) {
        put32(copy + 6, k * size);
        put32(copy + 12, unitAddress(k));
    });
    ElfBuilder b;
    b.add(section(".debug_abbrev", abbrev));
    b.add(section(".debug_info", info));
    b.add(section(".debug_aranges", aranges));
    return b.build();
}

// Units over one table of many declarations, each unit DIE of the last one;
// each unit gains DW_AT_ranges from its .debug_aranges set, all through one
// new declaration.
inline Bytes sharedTableImage(uint32_t declarations, uint32_t units)
{
    Bytes abbrev;
    for (uint32_t code = 1; code <= declarations; ++code) declare(abbrev, code, 0x11, false, {{0x13, 0x05}});
    abbrev.push_back(0);
    return languageUnitsImage(abbrev, declarations, {0}, units);
}

// One unit (abbreviation 1) of static variables of the code, all named "v"
// (DW_AT_name, then DW_AT_location), each at the address of a symbol sym<k>,
// in the code section or where sectionOf puts it.
inline Bytes namedVariablesImage(const Bytes& abbrev, uint32_t code, uint32_t variables,
                                 uint16_t (*sectionOf)(size_t symbol) = nullptr)
{
    Bytes dies = {1};
    std::vector<std::pair<std::string, uint32_t>> symbols;
    for (uint32_t k = 0; k < variables; ++k) {
        uleb(dies, code);
        text(dies, "v");
        dies.insert(dies.end(), {5, 0x03});
        u32(dies, 0x1000 + 4 * k);
        symbols.emplace_back("sym" + std::to_string(k), 0x1000 + 4 * k);
    }
    dies.push_back(0);
    return oneUnitImage(ElfBuilder(), abbrev, dies, symbols, sectionOf);
}

// One unit of many static variables, all named "v" and each at the address
// of a symbol sym<k>: each gains DW_AT_MIPS_linkage_name, all through one
// new declaration behind the many of the table.
inline Bytes clonesImage(uint32_t declarations, uint32_t variables)
{
    Bytes abbrev;
    declare(abbrev, 1, 0x11, true, {});
    for (uint32_t code = 2; code <= declarations; ++code)
        declare(abbrev, code, 0x34, false, {{0x03, 0x08}, {0x02, 0x0a}});
    abbrev.push_back(0);
    return namedVariablesImage(abbrev, declarations, variables);
}

// A PYK image of the maker's whose one line program holds pairs of rows: one
// of line 0, then one of line 1 two bytes on, which the conversion merges
// into one row each.
inline Bytes lineZeroImage(uint32_t pairs)
{
    Bytes abbrev;
    declare(abbrev, 1, 0x11, false, {{0x25, 0x08}, {0x10, 0x06}});
    abbrev.push_back(0);
    Bytes die = {1};
    text(die, "Tessaro PYKC V1.00.00");
    u32(die, 0);
    Bytes opcodes;
    setAddress(opcodes, 0x1000);
    opcodes.push_back(1);
    for (uint32_t k = 0; k < pairs; ++k) {
        opcodes.insert(opcodes.end(), {3, 0x7f, 1});  // line 0
        opcodes.push_back(10 + 2 * 12 + (1 + 3));      // address +2, line 1
    }
    endSequence(opcodes);
    ElfBuilder b;
    b.machine = 197;
    b.add(section(".debug_abbrev", abbrev));
    b.add(section(".debug_info", unit(0, die)));
    b.add(section(".debug_line", lineProgram(opcodes)));
    return b.build();
}

// The name of the DSP section of keepNamesImage.
inline const char* const KEEP_NAMES_DSP_SECTION = "DSP_CODE1";

// The declarations of external labels: a unit of children, and a label with
// DW_AT_name (string, or strp when strp is set), DW_AT_external and
// DW_AT_low_pc.
inline Bytes labelDeclarations(bool strp = false)
{
    Bytes abbrev;
    declare(abbrev, 1, 0x11, true, {});
    declare(abbrev, 2, 0x0a, false, {{0x03, strp ? 0x0e : 0x08}, {0x3f, 0x0c}, {0x11, 0x01}});
    abbrev.push_back(0);
    return abbrev;
}
inline void externalLabel(Bytes& dies, const std::string& name, uint32_t address)
{
    dies.push_back(2);
    text(dies, name);
    dies.push_back(1);
    u32(dies, address);
}

// Labels lab<k>, external, and as many symbols of those names in a DSP code
// section: the final output of the DSP split keeps every symbol's value.
inline Bytes keepNamesImage(uint32_t labels)
{
    Bytes dies = {1};
    std::vector<std::pair<std::string, uint32_t>> symbols;
    for (uint32_t k = 0; k < labels; ++k) {
        const std::string name = "lab" + std::to_string(k);
        externalLabel(dies, name, 0x10000 + 2 * (k % 128));
        symbols.emplace_back(name, 0x10000 + 2 * (k % 128));
    }
    dies.push_back(0);
    ElfBuilder b;
    TestSection dsp = section(KEEP_NAMES_DSP_SECTION, Bytes(256, 0));
    dsp.flags = 6;
    dsp.addr = 0x10000;
    b.add(dsp);
    return oneUnitImage(b, labelDeclarations(), dies, symbols);
}

// Symbols that all name one long name, of 4 bytes a symbol, in a .strtab
// whose last 4 bytes are another section's too: the final output of a DSP
// split looks every symbol's name up.
inline Bytes sharedNameImage(uint32_t symbols)
{
    Bytes names(1, 0);
    text(names, std::string(4 * size_t(symbols), 'n'));
    ElfBuilder b;
    const int strtab = addSymbolTable(b, names, std::vector<std::pair<uint32_t, uint32_t>>(symbols, {1, 0x1000}));
    const int other = b.add(section("D", Bytes(4, 1)));
    Bytes image = b.build();
    b.setSectionField(image, other, 4, b.offsets[size_t(strtab)] + uint32_t(names.size()) - 4);
    return image;
}

// 30 external labels lab<k> whose names the final output of a DSP split
// keeps, and symbols that all name one long name, of 4 bytes a symbol, which
// none of them is.
inline Bytes longSymbolNameImage(uint32_t symbols)
{
    Bytes dies = {1};
    for (uint32_t k = 0; k < 30; ++k) externalLabel(dies, "lab" + std::to_string(k), 0x1000);
    dies.push_back(0);
    Bytes names(1, 0);
    text(names, std::string(4 * size_t(symbols), 'n'));
    ElfBuilder b;
    b.add(section(".debug_abbrev", labelDeclarations()));
    b.add(section(".debug_info", unit(0, dies)));
    addSymbolTable(b, names, std::vector<std::pair<uint32_t, uint32_t>>(symbols, {1, 0x1000}));
    return b.build();
}

// The long name that labelNamesImage's labels name: a letter and three "_"
// for each label, so that no suffix from a letter is "____".
inline std::string labelsLongName(uint32_t labels)
{
    std::string name(4 * size_t(labels), '_');
    for (size_t at = 0; at < name.size(); at += 4) name[at] = char('a' + at / 4 % 26);
    return name;
}

// External labels in DW_FORM_strp, each naming labelsLongName(labels) at
// .debug_str's second byte (suffixes false), or label k the name's suffix
// from its byte 4k (suffixes true); and symbols of the whole name, of the
// suffix of the last label, and of a name no label has, each of no type in
// KEEP_NAMES_DSP_SECTION: the final output of the split keeps the value of
// the first, and of the second too when suffixes is set.
inline Bytes labelNamesImage(uint32_t labels, bool suffixes)
{
    const std::string name = labelsLongName(labels);
    Bytes dies = {1};
    for (uint32_t k = 0; k < labels; ++k) {
        dies.push_back(2);
        u32(dies, 1 + (suffixes ? 4 * k : 0));
        dies.push_back(1);
        u32(dies, 0x10000);
    }
    dies.push_back(0);
    Bytes strings(1, 0);
    text(strings, name);
    Bytes names(1, 0);
    std::vector<std::pair<uint32_t, uint32_t>> symbols;
    for (const std::string& named : {name, name.substr(name.size() - 4), std::string("____")}) {
        symbols.emplace_back(uint32_t(names.size()), 0x10000);
        text(names, named);
    }
    ElfBuilder b;
    TestSection dsp = section(KEEP_NAMES_DSP_SECTION, Bytes(16, 0));
    dsp.flags = 6;
    dsp.addr = 0x10000;
    b.add(dsp);
    b.add(section(".debug_abbrev", labelDeclarations(true)));
    b.add(section(".debug_info", unit(0, dies)));
    b.add(section(".debug_str", strings));
    addSymbolTable(b, names, symbols);
    return b.build();
}

// Empty sections that all name one long name, of 4 bytes a section.
inline Bytes longSectionNameImage(uint32_t sections)
{
    ElfBuilder b;
    b.add(section(std::string(4 * size_t(sections), 's'), {}));
    for (uint32_t k = 1; k < sections; ++k) b.add(section("", {}));
    Bytes image = b.build();
    const uint32_t name = b.sectionField(image, 1, 0);
    for (uint32_t k = 2; k <= sections; ++k) b.setSectionField(image, int(k), 0, name);
    return image;
}

// Nameless static variables, the first at the address of symbol sym and
// each later one k at its own, symk, whose types are all the last of one
// chain of nameless pointer types that ends at the structure "rec": the
// structure gains DW_AT_MIPS_linkage_name, sym.
inline Bytes typeChainImage(uint32_t pointers, uint32_t variables = 1)
{
    Bytes abbrev;
    declare(abbrev, 1, 0x11, true, {});
    declare(abbrev, 2, 0x13, false, {{0x03, 0x08}, {0x0b, 0x0b}});
    declare(abbrev, 3, 0x0f, false, {{0x0b, 0x0b}, {0x49, 0x13}});
    declare(abbrev, 4, 0x34, false, {{0x49, 0x13}, {0x02, 0x0a}});
    abbrev.push_back(0);
    Bytes dies = {1};
    uint32_t previous = 11 + uint32_t(dies.size());
    dies.push_back(2);
    text(dies, "rec");
    dies.push_back(4);
    for (uint32_t k = 0; k < pointers; ++k) {
        const uint32_t at = 11 + uint32_t(dies.size());
        dies.insert(dies.end(), {3, 4});
        u32(dies, previous);
        previous = at;
    }
    std::vector<std::pair<std::string, uint32_t>> symbols;
    for (uint32_t k = 0; k < variables; ++k) {
        dies.push_back(4);
        u32(dies, previous);
        dies.insert(dies.end(), {5, 0x03});
        u32(dies, 0x1000 + 4 * k);
        symbols.emplace_back(k == 0 ? "sym" : "sym" + std::to_string(k), 0x1000 + 4 * k);
    }
    dies.push_back(0);
    return oneUnitImage(ElfBuilder(), abbrev, dies, symbols);
}

// The name of zeroNamesImage's one section.
inline const std::string LONG_SECTION_NAME(100, 'n');

// A section named LONG_SECTION_NAME, and the given count of zeros at the end
// of the section-name table.
inline Bytes zeroNamesImage(uint32_t zeros)
{
    ElfBuilder b;
    b.machine = 42;
    TestSection code = section(LONG_SECTION_NAME, {1, 2, 3, 4});
    b.add(code);
    b.zerosAfterNames = zeros;
    return b.build();
}

// Big-endian code of size bytes (0xC3 each) at 0x1000, under the given count
// of headers, each of which pads it to the next word when size is not a
// multiple of 4.
inline Bytes codeHeadersImage(uint32_t headers, uint32_t size)
{
    ElfBuilder b;
    b.bigEndian = true;
    b.machine = 42;
    for (uint32_t i = 0; i < headers; ++i) {
        TestSection code = section("P", i == 0 ? Bytes(size, 0xC3) : Bytes());
        code.flags = 6;
        code.addr = 0x1000;
        b.add(code);
    }
    Bytes image = b.build();
    for (int i = 2; i <= int(headers); ++i)
        for (const int field : {4, 5}) b.setSectionField(image, i, field, b.sectionField(image, 1, field));
    return image;
}

// ---------------------------------------------------------------------------
// Families of the DSP passes' look-ups and of the look-ups by offset: many
// DSP sections of one name (KEEP_NAMES_DSP_SECTION), each at its own
// address, and the things the passes look up among them; and keys that all
// fall into one bucket of a hash table the size of their count.

// The address of DSP section k: 4 bytes of code there.
inline uint32_t dspAddress(uint32_t k)
{
    return 0x100000 + 16 * k;
}
// An address that lies in no DSP section, below them all.
inline uint32_t outsideDsp(uint32_t k)
{
    return 0x1000 + 4 * (k % 0x3c000);
}
// Of the things looked up among the DSP sections, the odd ones lie in
// section k, the even ones in none.
inline uint32_t dspOrOutside(uint32_t k)
{
    return k % 2 ? dspAddress(k) + 2 : outsideDsp(k);
}
// The flags of the DSP sections: a patched header of the split's temporary
// image has SHF_ALLOC and SHF_EXECINSTR (6) only.
constexpr uint32_t DSP_SECTION_FLAGS = 0x80000003;

// .debug_abbrev of one table of a unit DIE (DW_TAG_compile_unit) with the
// specs, then more declarations, and .debug_info of the units.
inline void addUnits(ElfBuilder& b, std::initializer_list<std::pair<uint32_t, uint32_t>> unitSpecs, const Bytes& more,
                     const Bytes& info)
{
    Bytes abbrev;
    declare(abbrev, 1, 0x11, !more.empty(), unitSpecs);
    abbrev.insert(abbrev.end(), more.begin(), more.end());
    abbrev.push_back(0);
    b.add(section(".debug_abbrev", abbrev));
    b.add(section(".debug_info", info));
}

inline void addDspSections(ElfBuilder& b, uint32_t sections)
{
    for (uint32_t k = 0; k < sections; ++k) {
        TestSection dsp = section(KEEP_NAMES_DSP_SECTION, Bytes(4, 0));
        dsp.flags = DSP_SECTION_FLAGS;
        dsp.addr = dspAddress(k);
        b.add(dsp);
    }
}

// DSP sections and as many segments of data (PF_R), segment k over section
// k: the split's temporary image patches the headers of each, the last ones
// found last.
inline Bytes dspHeadersImage(uint32_t sections)
{
    ElfBuilder b;
    addDspSections(b, sections);
    for (uint32_t k = 0; k < sections; ++k) {
        TestSegment segment;
        segment.flags = 4;
        segment.firstSection = segment.lastSection = int(k + 1);
        b.segments.push_back(segment);
    }
    return b.build();
}

// DSP sections and as many symbols of no type, at dspOrOutside(k): the final
// output looks each symbol's value up among all the sections.
inline Bytes dspSymbolsImage(uint32_t sections)
{
    ElfBuilder b;
    addDspSections(b, sections);
    Bytes names = {0, 's', 0};
    std::vector<std::pair<uint32_t, uint32_t>> symbols;
    for (uint32_t k = 0; k < sections; ++k) symbols.emplace_back(1, dspOrOutside(k));
    addSymbolTable(b, names, symbols);
    return b.build();
}

// DSP sections and .debug_ranges of as many lists of one pair, of 4 bytes
// from dspOrOutside(k): the DSP rewrite of the ranges looks each pair up.
inline Bytes dspRangePairsImage(uint32_t sections)
{
    ElfBuilder b;
    addDspSections(b, sections);
    Bytes ranges;
    for (uint32_t k = 0; k < sections; ++k)
        for (const uint32_t v : {dspOrOutside(k), dspOrOutside(k) + 4, 0u, 0u}) u32(ranges, v);
    b.add(section(".debug_ranges", ranges));
    return b.build();
}

// DSP sections and a line program that sets as many addresses outside them,
// beside a unit that converts it: the DSP rewrite of the line programs looks
// each address up.
inline Bytes dspLineRowsImage(uint32_t sections)
{
    ElfBuilder b;
    addDspSections(b, sections);
    addUnits(b, {}, {}, unit(0, {1}));
    Bytes opcodes;
    for (uint32_t k = 0; k < sections; ++k) {
        setAddress(opcodes, outsideDsp(k));
        opcodes.push_back(1);  // DW_LNS_copy
    }
    endSequence(opcodes);
    b.add(section(".debug_line", lineProgram(opcodes)));
    return b.build();
}

// DSP sections and one unit of as many labels, not external, at
// dspOrOutside(k): the DSP rewrite of .debug_info looks each label's address
// up.
inline Bytes dspLabelsImage(uint32_t sections)
{
    ElfBuilder b;
    addDspSections(b, sections);
    Bytes label;
    declare(label, 2, 0x0a, false, {{0x11, 0x01}});
    Bytes dies = {1};
    for (uint32_t k = 0; k < sections; ++k) {
        dies.push_back(2);
        u32(dies, dspOrOutside(k));
    }
    dies.push_back(0);
    addUnits(b, {}, label, unit(0, dies));
    return b.build();
}

// One DSP section and unit DIEs that name range lists (DW_AT_ranges), DIE k
// the list at 16k of .debug_ranges, whose one pair lies in the DSP section
// for even k, which makes it a list of the DSP sections': the final output
// looks each DIE's list up among them. Each DIE is a unit of its own, or
// all lie in one unit (oneUnit).
inline Bytes unitRangeListsImage(uint32_t lists, bool oneUnit = false)
{
    ElfBuilder b;
    addDspSections(b, 1);
    // Each DIE names the list at 16 k.
    const Bytes die = {2, 0, 0, 0, 0};
    const auto named = [](uint8_t* copy, uint32_t k) { put32(copy + 1, 16 * k); };
    Bytes info, ranges;
    if (oneUnit) {
        Bytes dies = {1};
        appendCopies(dies, die, lists, named);
        dies.push_back(0);
        info = unit(0, dies);
    } else {
        const Bytes one = unit(0, die);
        appendCopies(info, one, lists, [&](uint8_t* copy, uint32_t k) { named(copy + one.size() - die.size(), k); });
    }
    appendCopies(ranges, Bytes(16, 0), lists, [](uint8_t* copy, uint32_t k) {
        const uint32_t start = k % 2 ? outsideDsp(k) : dspAddress(0);
        put32(copy, start);
        put32(copy + 4, start + 4);
    });
    Bytes ranged;
    declare(ranged, 2, 0x11, false, {{0x55, 0x06}});
    addUnits(b, {}, ranged, info);
    b.add(section(".debug_ranges", ranges));
    return b.build();
}

// The bucket count of a hash table of count integer keys, as the standard
// library grows it: keys that are multiples of it all share one bucket.
inline uint32_t sharedBucketStep(uint32_t count)
{
    std::unordered_map<uint32_t, uint32_t> table;
    for (uint32_t k = 0; k < count; ++k) table.emplace(k, k);
    return uint32_t(table.bucket_count());
}

// One unit and .debug_aranges sets for the units at multiples of
// sharedBucketStep(sets), where no unit starts.
inline Bytes sharedBucketArangesImage(uint32_t sets)
{
    const uint32_t step = sharedBucketStep(sets);
    Bytes aranges;
    for (uint32_t k = 1; k <= sets; ++k) {
        const Bytes set = arangeSet(k * step, 0x1000, 16);
        aranges.insert(aranges.end(), set.begin(), set.end());
    }
    ElfBuilder b;
    addUnits(b, {}, {}, unit(0, {1}));
    b.add(section(".debug_aranges", aranges));
    return b.build();
}

// One abbreviation table of declarations whose codes are multiples of
// sharedBucketStep(declarations).
inline Bytes sharedBucketCodesImage(uint32_t declarations)
{
    const uint32_t step = sharedBucketStep(declarations);
    Bytes abbrev;
    for (uint32_t k = 1; k <= declarations; ++k) declare(abbrev, k * step, 0x34, false, {});
    abbrev.push_back(0);
    ElfBuilder b;
    b.add(section(".debug_abbrev", abbrev));
    return b.build();
}

// One unit of compile-unit DIEs without addresses beside its root, all of
// the maker's language, and a .debug_aranges set of as many ranges for it:
// each unit DIE gains DW_AT_ranges, all naming one list.
inline Bytes unitDiesImage(uint32_t dies)
{
    Bytes more;
    declare(more, 2, 0x11, false, {{0x13, 0x05}});
    Bytes tree = {1};
    u16(tree, 0x8000);
    for (uint32_t k = 0; k < dies; ++k) {
        tree.push_back(2);
        u16(tree, 0x8000);
    }
    tree.push_back(0);
    Bytes set;
    u32(set, 0);
    u16(set, 2);
    u32(set, 0);
    set.insert(set.end(), {4, 0});
    for (uint32_t k = 0; k < dies; ++k) {
        u32(set, 0x1000 + 16 * k);
        u32(set, 16);
    }
    u32(set, 0);
    u32(set, 0);
    set32(set, 0, uint32_t(set.size() - 4));
    ElfBuilder b;
    addUnits(b, {{0x13, 0x05}}, more, unit(0, tree));
    b.add(section(".debug_aranges", set));
    return b.build();
}

// A union (abbreviation 2) of one member "m" (abbreviation 3, its name
// followed by the bytes of its other values) and the end of its children,
// behind the unit DIE that dies hold; the union's offset in the unit.
inline uint32_t addUnionOfOneMember(Bytes& dies, std::initializer_list<uint8_t> values = {})
{
    const uint32_t at = 11 + uint32_t(dies.size());
    dies.push_back(2);
    dies.push_back(3);
    text(dies, "m");
    dies.insert(dies.end(), values);
    dies.push_back(0);
    return at;
}

// Nameless variables nested in each other, each of a union type of one
// member whose copy follows it, in a unit that ends after the last one: the
// copies and the null entries that close the chains all go where the unit
// ended, and every variable's DW_AT_sibling is patched to there.
inline Bytes nestedCopiesImage(uint32_t variables)
{
    Bytes more;
    declare(more, 2, 0x17, true, {});
    declare(more, 3, 0x0d, false, {{0x03, 0x08}});
    declare(more, 4, 0x34, true, {{0x49, 0x13}, {0x02, 0x0a}, {0x01, 0x13}});
    Bytes dies = {1};
    const uint32_t unionAt = addUnionOfOneMember(dies);
    for (uint32_t k = 0; k < variables; ++k) {
        dies.push_back(4);
        u32(dies, unionAt);
        dies.insert(dies.end(), {5, 0x03});
        u32(dies, 0x1000);
        u32(dies, 0);
    }
    ElfBuilder b;
    addUnits(b, {}, more, unit(0, dies));
    return b.build();
}

// Families of one shared name, string or type: symbols whose values are
// written into their own string table, units that share one long producer,
// and nameless variables of one structure type.

// Symbols that all name one long name, 4 bytes for each symbol, in a
// .symtab that lies inside its .strtab behind that name, beside 9 external
// labels whose names are as long but differ from it. In the final output of
// a DSP split every symbol, of no type in KEEP_NAMES_DSP_SECTION, gets the
// value 0xFFFFFFFF, which lands in the names but not in the long name. The
// machine (42) has no tool for the split, so that only the final output's
// re-read runs.
inline Bytes storedNamesImage(uint32_t symbols)
{
    const size_t length = 4 * size_t(symbols);
    Bytes dies = {1};
    for (char c = 'a'; c < 'a' + 9; ++c) externalLabel(dies, std::string(length, c), 0x10000);
    dies.push_back(0);
    Bytes names(1, 0);
    text(names, std::string(length, 'n'));
    const auto symtabAt = uint32_t(names.size());
    names.resize(names.size() + 16, 0);
    for (uint32_t k = 0; k < symbols; ++k) {
        u32(names, 1);
        u32(names, 0x10000 + 2 * (k % 8));
        u32(names, 0);
        names.insert(names.end(), {0x10, 0});
        u16(names, 1);
    }
    const auto symtabSize = uint32_t(names.size()) - symtabAt;
    ElfBuilder b;
    b.machine = 42;
    TestSection dsp = section(KEEP_NAMES_DSP_SECTION, Bytes(16, 0));
    dsp.flags = 6;
    dsp.addr = 0x10000;
    b.add(dsp);
    b.add(section(".debug_abbrev", labelDeclarations()));
    b.add(section(".debug_info", unit(0, dies)));
    TestSection symtab = section(".symtab", {});
    symtab.type = 2;
    symtab.entsize = 16;
    symtab.info = 1;
    symtab.link = uint32_t(b.sections.size() + 2);  // the .strtab after it
    const int symtabIndex = b.add(symtab);
    TestSection strtab = section(".strtab", names);
    strtab.type = 3;
    const int strtabIndex = b.add(strtab);
    Bytes image = b.build();
    b.setSectionField(image, symtabIndex, 4, b.offsets[size_t(strtabIndex)] + symtabAt);
    b.setSectionField(image, symtabIndex, 5, symtabSize);
    return image;
}

// The producer that sharedProducerImage's units name: 16 bytes for each
// unit, "Tessaro" only at its end.
inline std::string sharedProducer(uint32_t units)
{
    std::string producer(16 * size_t(units), 'p');
    producer.replace(producer.size() - 7, 7, "Tessaro");
    return producer;
}

// Units of one unit DIE each, whose DW_AT_producer (DW_FORM_strp) names
// sharedProducer(units) in .debug_str at its first byte (suffixes false),
// or unit k the suffix from its byte 16k (suffixes true); of DWARF 5, which
// is kept as it is, with kept.
inline Bytes sharedProducerImage(uint32_t units, bool suffixes, bool kept = false)
{
    Bytes abbrev;
    declare(abbrev, 1, 0x11, false, {{0x25, 0x0e}});
    abbrev.push_back(0);
    Bytes die = {1};
    u32(die, 1);
    const Bytes one = kept ? unit5(0, die) : unit(0, die);
    Bytes info;
    appendCopies(info, one, units,
                 [&](uint8_t* copy, uint32_t k) { put32(copy + one.size() - 4, 1 + (suffixes ? 16 * k : 0)); });
    Bytes strings(1, 0);
    text(strings, sharedProducer(units));
    ElfBuilder b;
    b.add(section(".debug_abbrev", abbrev));
    b.add(section(".debug_info", info));
    b.add(section(".debug_str", strings));
    return b.build();
}

// The declarations of sameTypeVariablesImage: a unit of children, a
// structure with DW_AT_name (string), and a static variable with DW_AT_type
// and DW_AT_location.
inline Bytes structureVariableDeclarations()
{
    Bytes abbrev;
    declare(abbrev, 1, 0x11, true, {});
    declare(abbrev, 2, 0x13, false, {{0x03, 0x08}, {0x0b, 0x0b}});
    declare(abbrev, 3, 0x34, false, {{0x49, 0x13}, {0x02, 0x0a}});
    abbrev.push_back(0);
    return abbrev;
}

// One unit of nameless static variables, all of one structure named
// structure, and all at the address of one symbol named symbol.
inline Bytes sameTypeVariablesImage(uint32_t variables, const std::string& structure, const std::string& symbol)
{
    Bytes dies = {1};
    const uint32_t type = 11 + uint32_t(dies.size());
    dies.push_back(2);
    text(dies, structure);
    dies.push_back(4);
    for (uint32_t k = 0; k < variables; ++k) {
        dies.push_back(3);
        u32(dies, type);
        dies.insert(dies.end(), {5, 0x03});
        u32(dies, 0x1000);
    }
    dies.push_back(0);
    return oneUnitImage(ElfBuilder(), structureVariableDeclarations(), dies, {{symbol, 0x1000}});
}

// sameTypeVariablesImage of a structure "rec" and a symbol of 4 bytes for
// each variable: the structure gains DW_AT_MIPS_linkage_name once.
inline Bytes linkedStructureImage(uint32_t variables)
{
    return sameTypeVariablesImage(variables, "rec", std::string(4 * size_t(variables), 's'));
}

// sameTypeVariablesImage of a structure whose name is 4 bytes for each
// variable and a symbol of "_" and that name: nothing is added.
inline Bytes underscoreStructureImage(uint32_t variables)
{
    const std::string name(4 * size_t(variables), 'r');
    return sameTypeVariablesImage(variables, name, "_" + name);
}

// Declarations of many values without bytes in the DIE, and the DIEs of
// those declarations: static variables named, or nameless and each of a
// structure of its own; copies of a union's member; a DWARF 5 unit kept as
// it is; and units that take turns between two tables. Each declaration
// grows with the count, its DIEs do not.

// The vendor attributes of those values: none that the converter knows, at
// most FLAG_ATTRIBUTES of them.
constexpr uint32_t FLAG_ATTRIBUTES_FROM = 0x2200, FLAG_ATTRIBUTES = 0x4000 - FLAG_ATTRIBUTES_FROM;

// A declaration of code and tag: count values (up to FLAG_ATTRIBUTES) of
// the form, DW_FORM_flag_present or DW_FORM_implicit_const of 1, each of a
// vendor attribute of its own, ahead of the (name, form) pairs of after.
inline void declareFlags(Bytes& table, uint32_t code, uint32_t tag, bool children, uint32_t count,
                         std::initializer_list<std::pair<uint32_t, uint32_t>> after, uint32_t form = 0x19)
{
    uleb(table, code);
    uleb(table, tag);
    table.push_back(children ? 1 : 0);
    for (uint32_t k = 0; k < std::min(count, FLAG_ATTRIBUTES); ++k) {
        uleb(table, FLAG_ATTRIBUTES_FROM + k);
        uleb(table, form);
        if (form == 0x21) table.push_back(1);
    }
    for (const auto& [name, valueForm] : after) {
        uleb(table, name);
        uleb(table, valueForm);
    }
    table.push_back(0);
    table.push_back(0);
}

// One unit of static variables of one such declaration, with DW_AT_name
// and DW_AT_location behind the flags: variable k, named "v", lies at the
// address of a symbol sym<k> and gains DW_AT_MIPS_linkage_name, all through
// one new declaration.
inline Bytes flagAttributesImage(uint32_t variables)
{
    Bytes abbrev;
    declare(abbrev, 1, 0x11, true, {});
    declareFlags(abbrev, 2, 0x34, false, variables, {{0x03, 0x08}, {0x02, 0x0a}});
    abbrev.push_back(0);
    return namedVariablesImage(abbrev, 2, variables);
}

// Structures r<k> and nameless static variables, both of such declarations:
// variable k, of structure k and at the address of a symbol sym<k>, gives
// its structure DW_AT_MIPS_linkage_name.
inline Bytes flagNamelessVariablesImage(uint32_t variables)
{
    Bytes abbrev;
    declare(abbrev, 1, 0x11, true, {});
    declareFlags(abbrev, 2, 0x13, false, variables, {{0x03, 0x08}});
    declareFlags(abbrev, 3, 0x34, false, variables, {{0x49, 0x13}, {0x02, 0x0a}});
    abbrev.push_back(0);
    Bytes dies = {1};
    std::vector<uint32_t> structures;
    for (uint32_t k = 0; k < variables; ++k) {
        structures.push_back(11 + uint32_t(dies.size()));
        dies.push_back(2);
        text(dies, "r" + std::to_string(k));
    }
    std::vector<std::pair<std::string, uint32_t>> symbols;
    for (uint32_t k = 0; k < variables; ++k) {
        dies.push_back(3);
        u32(dies, structures[k]);
        dies.insert(dies.end(), {5, 0x03});
        u32(dies, 0x1000 + 4 * k);
        symbols.emplace_back("sym" + std::to_string(k), 0x1000 + 4 * k);
    }
    dies.push_back(0);
    return oneUnitImage(ElfBuilder(), abbrev, dies, symbols);
}

// Nameless variables of one union whose one member "m" (DW_AT_name, then
// DW_AT_data_member_location) is of such a declaration: each variable is
// followed by a copy of the member, a variable at its location.
inline Bytes flagUnionMembersImage(uint32_t variables)
{
    Bytes abbrev;
    declare(abbrev, 1, 0x11, true, {});
    declare(abbrev, 2, 0x17, true, {});
    declareFlags(abbrev, 3, 0x0d, false, variables, {{0x03, 0x08}, {0x38, 0x0b}});
    declare(abbrev, 4, 0x34, false, {{0x49, 0x13}, {0x02, 0x0a}});
    abbrev.push_back(0);
    Bytes dies = {1};
    const uint32_t unionAt = addUnionOfOneMember(dies, {0});  // at offset 0
    for (uint32_t k = 0; k < variables; ++k) {
        dies.push_back(4);
        u32(dies, unionAt);
        dies.insert(dies.end(), {5, 0x03});
        u32(dies, 0x1000 + 4 * k);
    }
    dies.push_back(0);
    ElfBuilder b;
    b.add(section(".debug_abbrev", abbrev));
    b.add(section(".debug_info", unit(0, dies)));
    return b.build();
}

// A DWARF 5 unit, kept as it is, of variables "v" of a declaration of
// DW_FORM_implicit_const values ahead of DW_AT_name.
inline Bytes flagKeptUnitImage(uint32_t variables)
{
    Bytes abbrev;
    declare(abbrev, 1, 0x11, true, {});
    declareFlags(abbrev, 2, 0x34, false, variables, {{0x03, 0x08}}, 0x21);
    abbrev.push_back(0);
    Bytes dies = {1};
    for (uint32_t k = 0; k < variables; ++k) {
        dies.push_back(2);
        text(dies, "v");
    }
    dies.push_back(0);
    ElfBuilder b;
    b.add(section(".debug_abbrev", abbrev));
    b.add(section(".debug_info", unit5(0, dies)));
    return b.build();
}

// Units of one unit DIE each, of the maker's language (behind the flags)
// and without addresses, that take turns between two tables of one such
// declaration: each gains DW_AT_ranges from its .debug_aranges set.
inline Bytes flagTablesTakingTurnsImage(uint32_t units)
{
    Bytes abbrev;
    declareFlags(abbrev, 1, 0x11, false, units, {{0x13, 0x05}});
    abbrev.push_back(0);
    const auto second = uint32_t(abbrev.size());
    declareFlags(abbrev, 1, 0x11, false, units, {{0x13, 0x05}});
    abbrev.push_back(0);
    return languageUnitsImage(abbrev, 1, {0, second}, units);
}

// A signed LEB128 of 64 bits.
inline void sleb64(Bytes& out, int64_t value)
{
    for (;;) {
        const uint8_t byte = uint8_t(value & 0x7f);
        value >>= 7;
        if ((value == 0 && !(byte & 0x40)) || (value == -1 && (byte & 0x40))) {
            out.push_back(byte);
            return;
        }
        out.push_back(byte | 0x80);
    }
}

// One unit of a unit DIE of abbreviation 1 (DW_AT_language, DW_FORM_data2)
// of the maker's language, without addresses, over the table abbrev: it
// gains DW_AT_ranges from its .debug_aranges set.
inline Bytes unitGainingRangesOver(const Bytes& abbrev)
{
    Bytes die = {1};
    u16(die, 0x8000);
    ElfBuilder b;
    b.add(section(".debug_abbrev", abbrev));
    b.add(section(".debug_info", unit(0, die)));
    b.add(section(".debug_aranges", arangeSet(0, 0x1000, 16)));
    return b.build();
}

// One unit DIE of the maker's language without addresses, which gains
// DW_AT_ranges from its .debug_aranges set, over a table that also declares
// as many variables of distinct shapes: two DW_FORM_implicit_const values,
// the first k, the second chosen so that the shape hashes alike under an
// unkeyed FNV-1a over its tag, children flag and (name, form, constant)
// triples, 64 bits a step: the last value is the hash before it, and every
// shape hashes to 0. The new declaration of the unit DIE is looked for among
// all the shapes of the table.
inline Bytes collidingShapesImage(uint32_t declarations)
{
    constexpr uint64_t PRIME = 0x100000001b3, BASIS = 0xcbf29ce484222325;
    const auto mix = [](uint64_t hash, uint64_t value) { return (hash ^ value) * PRIME; };
    Bytes abbrev;
    declare(abbrev, 1, 0x11, false, {{0x13, 0x05}});
    for (uint32_t k = 0; k < declarations; ++k) {
        uleb(abbrev, k + 2);
        uleb(abbrev, 0x34);
        abbrev.push_back(0);
        uint64_t hash = mix(mix(BASIS, 0x34), 0);
        hash = mix(mix(mix(hash, 0x2200), 0x21), k);
        hash = mix(mix(hash, 0x2201), 0x21);
        // The last value: the hash so far, which that step makes 0.
        abbrev.insert(abbrev.end(), {0x80, 0x44, 0x21});
        sleb64(abbrev, int64_t(k));
        abbrev.insert(abbrev.end(), {0x81, 0x44, 0x21});
        sleb64(abbrev, int64_t(hash));
        abbrev.push_back(0);
        abbrev.push_back(0);
    }
    abbrev.push_back(0);
    return unitGainingRangesOver(abbrev);
}

// Keys that the standard library's hash tables would pile into one bucket:
// shapes whose hashes once differed by multiples of a bucket count, long
// names of one standard string hash, and symbols of which none lies in a
// section.

// count declarations from code first on, of DW_TAG_variable and one
// DW_FORM_implicit_const whose high half is k times the bucket count of a
// table of count + 1 entries: a hash that steps the last value in last
// gives them hashes that far apart.
inline void bucketSpacedShapes(Bytes& table, uint32_t first, uint32_t count)
{
    const uint64_t step = sharedBucketStep(count + 1);
    for (uint32_t k = 0; k < count; ++k) {
        uleb(table, first + k);
        table.insert(table.end(), {0x34, 0, 0x80, 0x44, 0x21});
        sleb64(table, int64_t((k * step) << 32));
        table.insert(table.end(), {0, 0});
    }
}

// One unit DIE of the maker's language without addresses, which gains
// DW_AT_ranges from its .debug_aranges set, over a table that also declares
// bucketSpacedShapes: the new declaration is looked for among them.
inline Bytes bucketSpacedShapesImage(uint32_t declarations)
{
    Bytes abbrev;
    declare(abbrev, 1, 0x11, false, {{0x13, 0x05}});
    bucketSpacedShapes(abbrev, 2, declarations);
    abbrev.push_back(0);
    return unitGainingRangesOver(abbrev);
}

// Static variables of 224-byte names that the standard library's string
// hash gives one value, variable k at the address of a symbol of "_" and
// the next one's name: each gains DW_AT_MIPS_linkage_name.
inline Bytes standardHashNamesImage(uint32_t variables)
{
    const std::vector<std::string> names = collidingNames(variables + 1, std::string(48, 'n'), std::string(160, 's'));
    Bytes abbrev;
    declare(abbrev, 1, 0x11, true, {});
    declare(abbrev, 2, 0x34, false, {{0x03, 0x08}, {0x02, 0x0a}});
    abbrev.push_back(0);
    Bytes dies = {1};
    std::vector<std::pair<std::string, uint32_t>> symbols;
    for (uint32_t k = 0; k < variables; ++k) {
        dies.push_back(2);
        text(dies, names[k]);
        dies.insert(dies.end(), {5, 0x03});
        u32(dies, 0x1000 + 4 * k);
        symbols.emplace_back("_" + names[k + 1], 0x1000 + 4 * k);
    }
    dies.push_back(0);
    return oneUnitImage(ElfBuilder(), abbrev, dies, symbols);
}

// namedVariablesImage of variables whose symbols are each undefined or
// absolute: none gains a name.
inline Bytes unsectionedSymbolsImage(uint32_t variables)
{
    Bytes abbrev;
    declare(abbrev, 1, 0x11, true, {});
    declare(abbrev, 2, 0x34, false, {{0x03, 0x08}, {0x02, 0x0a}});
    abbrev.push_back(0);
    return namedVariablesImage(abbrev, 2, variables, [](size_t k) { return uint16_t(k % 2 ? 0 : 0xFFF1); });
}

}  // namespace dwc::test::scale
