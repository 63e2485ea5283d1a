#pragma once
// Little-endian images whose sections share bytes, re-read for the DSP
// section "DSP_DATA": a .debug_ranges inside .debug_abbrev, and a .symtab
// inside .strtab. The re-read's passes rewrite the shared bytes in place.
#include <cstdint>
#include <string>
#include <vector>

#include "dwarfconv/support/ScaleImages.h"

namespace dwc::test::shared {

using scale::Bytes;

struct SharedImage {
    Bytes file;
    uint32_t shared = 0;  // the file offset of the bytes the sections share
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

}  // namespace dwc::test::shared
