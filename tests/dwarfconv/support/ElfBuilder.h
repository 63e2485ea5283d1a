#pragma once
// Writes small ELF32 files for the converter's tests, straight from the
// format's field layout: the ELF header, the program headers behind it, the
// sections' bytes in order (with chosen gaps), a section-name table as the
// last section, and the section-header table at the end.
#include <cstdint>
#include <string>
#include <vector>

namespace dwc::test {

struct TestSection {
    std::string name;
    uint32_t type = 1;  // SHT_PROGBITS
    uint32_t flags = 0;
    uint32_t addr = 0;
    std::vector<uint8_t> data;
    uint32_t link = 0;
    uint32_t info = 0;
    uint32_t entsize = 0;
    uint32_t gapBefore = 0;  // zero bytes in the file before the section
    uint32_t nobitsSize = 0;  // for SHT_NOBITS: sh_size, no bytes in the file
};

struct TestSegment {
    uint32_t flags = 5;  // PF_R | PF_X
    int firstSection = 1;
    int lastSection = 1;
    uint32_t type = 1;  // PT_LOAD
};

class ElfBuilder {
public:
    bool bigEndian = false;
    uint16_t machine = 40;
    uint32_t flags = 0;
    std::vector<TestSection> sections;  // index 1 on; index 0 is the null section
    std::vector<TestSegment> segments;
    uint32_t gapBeforeNames = 0;
    uint32_t zerosAfterNames = 0;  // more zero bytes at the section-name table's end

    int add(TestSection section)
    {
        sections.push_back(std::move(section));
        return int(sections.size());
    }

    // Offsets of the sections in the last file built, by section index.
    std::vector<uint32_t> offsets;
    uint32_t shoff = 0;

    std::vector<uint8_t> build()
    {
        std::vector<uint8_t> f(52, 0);
        const uint32_t phoff = segments.empty() ? 0 : 52;
        f.resize(52 + 32 * segments.size(), 0);

        std::string names(1, '\0');
        std::vector<uint32_t> nameAt;
        for (const TestSection& s : sections) {
            nameAt.push_back(uint32_t(names.size()));
            names += s.name + '\0';
        }
        const uint32_t shstrtabName = uint32_t(names.size());
        names += std::string(".shstrtab") + '\0';
        names.resize(names.size() + zerosAfterNames, '\0');

        offsets.assign(sections.size() + 2, 0);
        std::vector<uint32_t> sizes(sections.size() + 2, 0);
        for (size_t i = 0; i < sections.size(); ++i) {
            const TestSection& s = sections[i];
            f.resize(f.size() + s.gapBefore, 0);
            offsets[i + 1] = uint32_t(f.size());
            if (s.type == 8) {
                sizes[i + 1] = s.nobitsSize;
            } else {
                f.insert(f.end(), s.data.begin(), s.data.end());
                sizes[i + 1] = uint32_t(s.data.size());
            }
        }
        f.resize(f.size() + gapBeforeNames, 0);
        const size_t namesIndex = sections.size() + 1;
        offsets[namesIndex] = uint32_t(f.size());
        sizes[namesIndex] = uint32_t(names.size());
        f.insert(f.end(), names.begin(), names.end());

        shoff = uint32_t(f.size());
        auto section = [&](uint32_t name, uint32_t type, uint32_t flags_, uint32_t addr, size_t index,
                           uint32_t link, uint32_t info, uint32_t entsize) {
            for (uint32_t v : {name, type, flags_, addr, offsets[index], sizes[index], link, info, 1u, entsize})
                put32(f, v);
        };
        f.resize(f.size() + 40, 0);  // the null section
        for (size_t i = 0; i < sections.size(); ++i) {
            const TestSection& s = sections[i];
            section(nameAt[i], s.type, s.flags, s.addr, i + 1, s.link, s.info, s.entsize);
        }
        section(shstrtabName, 3, 0, 0, namesIndex, 0, 0, 0);

        size_t at = phoff;
        for (const TestSegment& g : segments) {
            const TestSection& first = sections[size_t(g.firstSection - 1)];
            const TestSection& last = sections[size_t(g.lastSection - 1)];
            const uint32_t end = offsets[size_t(g.lastSection)] + uint32_t(last.data.size());
            const uint32_t fileSize = end - offsets[size_t(g.firstSection)];
            const uint32_t memSize = last.addr + sizes[size_t(g.lastSection)] - first.addr;
            for (uint32_t v : {g.type, offsets[size_t(g.firstSection)], first.addr, first.addr, fileSize, memSize,
                               g.flags, 4u})
                set32(f, at, v), at += 4;
        }

        const uint8_t ident[16] = {0x7F, 'E', 'L', 'F', 1, uint8_t(bigEndian ? 2 : 1), 1};
        std::copy(ident, ident + 16, f.begin());
        set16(f, 16, 2);  // ET_EXEC
        set16(f, 18, machine);
        set32(f, 20, 1);
        set32(f, 24, 0);
        set32(f, 28, phoff);
        set32(f, 32, shoff);
        set32(f, 36, flags);
        set16(f, 40, 52);
        set16(f, 42, segments.empty() ? 0 : 32);
        set16(f, 44, uint16_t(segments.size()));
        set16(f, 46, 40);
        set16(f, 48, uint16_t(sections.size() + 2));
        set16(f, 50, uint16_t(namesIndex));
        return f;
    }

    // Field readers over a built or converted file, in its byte order.
    uint32_t get32(const std::vector<uint8_t>& f, size_t at) const
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(f[at + size_t(bigEndian ? 3 - i : i)]) << (8 * i);
        return v;
    }
    uint16_t get16(const std::vector<uint8_t>& f, size_t at) const
    {
        return bigEndian ? uint16_t(f[at] << 8 | f[at + 1]) : uint16_t(f[at + 1] << 8 | f[at]);
    }
    // Word `field` (0 = sh_name) of section header `index` of file f.
    uint32_t sectionField(const std::vector<uint8_t>& f, int index, int field) const
    {
        return get32(f, get32(f, 32) + 40 * size_t(index) + 4 * size_t(field));
    }
    uint32_t programField(const std::vector<uint8_t>& f, int index, int field) const
    {
        return get32(f, get32(f, 28) + 32 * size_t(index) + 4 * size_t(field));
    }
    // Sets word `field` of section header `index` of file f: to make
    // sections share bytes, say.
    void setSectionField(std::vector<uint8_t>& f, int index, int field, uint32_t value) const
    {
        set32(f, get32(f, 32) + 40 * size_t(index) + 4 * size_t(field), value);
    }
    // The name of section header `index` of file f.
    std::string sectionName(const std::vector<uint8_t>& f, int index) const
    {
        const int names = get16(f, 50);
        const size_t table = sectionField(f, names, 4);
        return std::string(reinterpret_cast<const char*>(f.data() + table + sectionField(f, index, 0)));
    }

private:
    void put32(std::vector<uint8_t>& f, uint32_t v) const
    {
        f.resize(f.size() + 4);
        set32(f, f.size() - 4, v);
    }
    void set32(std::vector<uint8_t>& f, size_t at, uint32_t v) const
    {
        for (int i = 0; i < 4; ++i) f[at + size_t(bigEndian ? 3 - i : i)] = uint8_t(v >> (8 * i));
    }
    void set16(std::vector<uint8_t>& f, size_t at, uint16_t v) const
    {
        f[at + (bigEndian ? 0 : 1)] = uint8_t(v >> 8);
        f[at + (bigEndian ? 1 : 0)] = uint8_t(v);
    }
};

}  // namespace dwc::test
