#pragma once
// Location lists of .debug_loc and a compile unit whose variables name them,
// little-endian, for the converter's tests and benchmarks.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "dwarfconv/support/ElfBuilder.h"

namespace dwc::test {

using Bytes = std::vector<uint8_t>;

inline void appendLittle32(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

inline Bytes joined(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// One entry, with a 1-byte or 2-byte expression length.
inline Bytes locationEntry(uint32_t begin, uint32_t end, const Bytes& expression, int lengthBytes)
{
    Bytes b;
    appendLittle32(b, begin);
    appendLittle32(b, end);
    b.push_back(uint8_t(expression.size()));
    if (lengthBytes == 2) b.push_back(uint8_t(expression.size() >> 8));
    b.insert(b.end(), expression.begin(), expression.end());
    return b;
}

inline Bytes endingPair()
{
    return Bytes(8, 0);
}

// A list whose entry's length (255) leaves the section of 18 bytes, with
// the ending pair behind the length field.
inline Bytes entryPastItsList()
{
    Bytes entry = locationEntry(0x100, 0x120, {}, 2);
    entry[8] = 0xFF;
    return joined({entry, endingPair()});
}

// Two lists, the second at 28; at offset 10 the first one's expression reads
// as an entry whose length reaches 3 bytes short of the section's end.
constexpr uint32_t SECOND_BEHIND_A_CUT = 28;
inline Bytes listsWithACutInside()
{
    Bytes first = locationEntry(0x100, 0x104, Bytes(10, 0x11), 2);
    const Bytes second = joined({locationEntry(0x200, 0x204, {0x51}, 2), endingPair()});
    first[18] = uint8_t(SECOND_BEHIND_A_CUT + second.size() - 3 - 20);
    first[19] = 0;
    return joined({first, endingPair(), second});
}

// .debug_abbrev, .debug_info and .debug_loc: one compile unit of producer
// whose variables, each named "v", in order name the offsets of .debug_loc
// (DW_AT_location in DW_FORM_data4).
inline void addUnitNamingLists(ElfBuilder& b, const std::string& producer, const std::vector<uint32_t>& named,
                               const Bytes& loc)
{
    TestSection abbrev, info, lists;
    abbrev.name = ".debug_abbrev";
    abbrev.data = {1, 0x11, 1, 0x25, 0x08, 0, 0, 2, 0x34, 0, 0x03, 0x08, 0x02, 0x06, 0, 0, 0};
    info.name = ".debug_info";
    info.data = {0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 4, 1};
    info.data.insert(info.data.end(), producer.begin(), producer.end());
    info.data.push_back(0);
    for (const uint32_t offset : named) {
        info.data.insert(info.data.end(), {2, 'v', 0});
        appendLittle32(info.data, offset);
    }
    info.data.push_back(0);
    const uint32_t length = uint32_t(info.data.size() - 4);
    for (int i = 0; i < 4; ++i) info.data[size_t(i)] = uint8_t(length >> (8 * i));
    lists.name = ".debug_loc";
    lists.data = loc;
    for (const TestSection& s : {abbrev, info, lists}) b.add(s);
}

// Where the k-th variable's list offset lies in the unit's .debug_info.
inline uint32_t namedListValueAt(const std::string& producer, size_t k)
{
    return uint32_t(12 + producer.size() + 1 + 7 * k + 3);
}

// The bytes of the section of that name in file f, built or converted.
inline Bytes sectionBytes(const ElfBuilder& b, const Bytes& f, const std::string& name)
{
    for (int index = 1; index < b.get16(f, 48); ++index)
        if (b.sectionName(f, index) == name) {
            const uint32_t at = b.sectionField(f, index, 4);
            return Bytes(f.begin() + at, f.begin() + at + b.sectionField(f, index, 5));
        }
    return {};
}

}  // namespace dwc::test
