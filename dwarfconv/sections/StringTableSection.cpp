#include "sections/StringTableSection.h"

#include <algorithm>
#include <cstring>

namespace dwc {

namespace {

constexpr const char* SHORT_NAMES[] = {"P", "D", "C", "B"};
constexpr const char* GNU_NAMES[] = {".text", ".data", ".rodata", ".bss"};
constexpr const char* RANGES_NAME = ".debug_ranges";

}  // namespace

StringTableSection::StringTableSection(const SectionHeader& header, ImageBytes image, int index)
    : ElfSection(header, image, index)
{
}

std::string_view StringTableSection::nameAt(uint32_t offset) const
{
    const ByteCursor& bytes = input();
    if (offset >= uint32_t(bytes.length())) return {};
    const char* start = reinterpret_cast<const char*>(bytes.data()) + offset;
    const size_t room = size_t(bytes.length()) - offset;
    return std::string_view(start, strnlen(start, room));
}

bool StringTableSection::convert()
{
    const ByteCursor& old = input();
    std::vector<uint8_t> table(old.data(), old.data() + old.length());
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
    const std::string_view name = nameAt(offset);
    for (int i = 0; i < NAME_COUNT; ++i)
        if (name == SHORT_NAMES[i] && gnuNames_[i]) return *gnuNames_[i];
    return offset;
}

}  // namespace dwc
