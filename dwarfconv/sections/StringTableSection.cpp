/*
 * Looks names up in the input bytes and, on convert, builds an output table with further names at
 * its end. Old offsets stay valid because nothing before them moves. buildOutputHeader asks
 * remapSectionName for each name, so convert has to run first for short names to change.
 */
#include "sections/StringTableSection.h"

#include <algorithm>
#include <cstring>

namespace dwc {

namespace {

// Paired by index with GNU_NAMES.
constexpr const char* SHORT_NAMES[] = {"P", "D", "C", "B"};
constexpr const char* GNU_NAMES[] = {".text", ".data", ".rodata", ".bss"};
constexpr const char* RANGES_NAME = ".debug_ranges";

}  // namespace

// ends_ views the input bytes without copying them, so in-place rewrites show through, but ends
// already found need rewritten() to drop them.
StringTableSection::StringTableSection(const SectionHeader& header, ImageBytes image, int index)
    : ElfSection(header, image, index), ends_({input().data(), size_t(input().length())})
{
}

std::string_view StringTableSection::nameAt(uint32_t offset) const
{
    const ByteCursor& bytes = input();
    if (offset >= uint32_t(bytes.length())) return {};
    return {reinterpret_cast<const char*>(bytes.data()) + offset, ends_.endOf(offset) - offset};
}

void StringTableSection::rewritten(const uint8_t* at, size_t count)
{
    if (const auto offsets = offsetsOf(at, count)) ends_.forget(offsets->first, offsets->second);
}

std::optional<std::pair<uint32_t, uint32_t>> StringTableSection::offsetsOf(const uint8_t* at, size_t count) const
{
    const ByteCursor& bytes = input();
    const auto begin = uintptr_t(bytes.data()), end = begin + size_t(bytes.length());
    // Clamped to the overlap: for a table of 50 bytes, 20 bytes starting 10 before it give [0,
    // 10).
    const auto from = std::max(uintptr_t(at), begin), to = std::min(uintptr_t(at) + count, end);
    if (from >= to) return std::nullopt;
    return std::pair(uint32_t(from - begin), uint32_t(to - begin));
}

bool StringTableSection::convert()
{
    const ByteCursor& old = input();
    std::vector<uint8_t> table;
    // Room for every name appended: the table is copied once.
    table.reserve(size_t(old.length()) + 64);
    // The appended names take at most 39 bytes with their zeros. After a table of 100 bytes,
    // ".text" lands at 100 and ".data" at 106.
    table.assign(old.data(), old.data() + old.length());
    auto append = [&](const char* name) {
        const auto at = uint32_t(table.size());
        table.insert(table.end(), name, name + std::strlen(name) + 1);
        return at;
    };
    for (int i = 0; i < NAME_COUNT; ++i) gnuNames_[i] = append(GNU_NAMES[i]);
    if (rangesNameWanted_) rangesName_ = append(RANGES_NAME);
    setOwnOutput(std::move(table));
    return true;
}

uint32_t StringTableSection::remapSectionName(uint32_t offset) const
{
    // Whole names are compared; an offset outside the table reads as empty, matches nothing and
    // comes back unchanged.
    const std::string_view name = nameAt(offset);
    for (int i = 0; i < NAME_COUNT; ++i)
        if (name == SHORT_NAMES[i] && gnuNames_[i]) return *gnuNames_[i];
    return offset;
}

}  // namespace dwc
