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
    auto upTo = [&](uint32_t end) { return std::string_view(table + offset, end - offset); };
    auto zeroBefore = [&](uint32_t end) -> std::optional<uint32_t> {
        const void* zero = std::memchr(table + offset, 0, end - offset);
        if (!zero) return std::nullopt;
        return uint32_t(static_cast<const char*>(zero) - table);
    };
    // Most names are short: their end lies near them.
    if (const auto end = zeroBefore(offset + uint32_t(std::min<size_t>(NEAR_LENGTH, length - offset))))
        return upTo(*end);
    if (shared_) return upTo(zeroBefore(length).value_or(length));
    // A long name: the first one measured that ends after offset holds it
    // when it was measured from offset or before; otherwise only the bytes
    // up to where that one was measured from are looked at.
    const auto next = longNames_.lower_bound(offset);
    const bool known = next != longNames_.end();
    if (known && next->second <= offset) return upTo(next->first);
    if (const auto end = zeroBefore(known ? next->second : length)) {
        longNames_.emplace(*end, offset);
        return upTo(*end);
    }
    if (!known) {
        longNames_.emplace(length, offset);
        return upTo(length);
    }
    next->second = offset;
    return upTo(next->first);
}

void StringTableSection::shareBytes()
{
    shared_ = true;
    longNames_.clear();
}

bool StringTableSection::convert()
{
    const ByteCursor& old = input();
    std::vector<uint8_t> table;
    // Room for every name appended: the table is copied once.
    table.reserve(size_t(old.length()) + 64);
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
    const std::string_view name = nameAt(offset);
    for (int i = 0; i < NAME_COUNT; ++i)
        if (name == SHORT_NAMES[i] && gnuNames_[i]) return *gnuNames_[i];
    return offset;
}

}  // namespace dwc
