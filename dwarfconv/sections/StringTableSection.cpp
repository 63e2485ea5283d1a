#include "sections/StringTableSection.h"

#include <algorithm>
#include <cstring>

namespace dwc {

namespace {

constexpr const char* SHORT_NAMES[] = {"P", "D", "C", "B"};
constexpr const char* GNU_NAMES[] = {".text", ".data", ".rodata", ".bss"};
constexpr const char* RANGES_NAME = ".debug_ranges";
constexpr size_t NEAR_LENGTH = 64;

}  // namespace

StringTableSection::StringTableSection(const SectionHeader& header, ImageBytes image, int index)
    : ElfSection(header, image, index)
{
}

std::string_view StringTableSection::nameAt(uint32_t offset) const
{
    const ByteCursor& bytes = input();
    const auto length = uint32_t(bytes.length());
    if (offset >= length) return {};
    const char* const table = reinterpret_cast<const char*>(bytes.data());
    // Most names are short: look for their end near them before using the index of ends.
    const size_t near = std::min<size_t>(NEAR_LENGTH, length - offset);
    if (const void* end = std::memchr(table + offset, 0, near))
        return std::string_view(table + offset, size_t(static_cast<const char*>(end) - (table + offset)));
    if (!zerosFound_) {
        zeros_.clear();
        for (const char* at = table; (at = static_cast<const char*>(std::memchr(at, 0, size_t(table + length - at))));
             ++at)
            zeros_.push_back(uint32_t(at - table));
        zerosFound_ = true;
    }
    const auto end = std::lower_bound(zeros_.begin(), zeros_.end(), offset);
    return std::string_view(table + offset, (end == zeros_.end() ? length : *end) - offset);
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
