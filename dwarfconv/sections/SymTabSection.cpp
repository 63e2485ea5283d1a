#include "sections/SymTabSection.h"

#include <algorithm>
#include <iterator>
#include <map>

#include "core/Endian.h"

namespace dwc {

bool SymTabSection::loadSymbols(uint32_t sectionCount)
{
    if (header().link >= sectionCount || header().entsize != elf::SYM_SIZE) return false;
    ByteCursor& cursor = input();
    cursor.skip(-int64_t(cursor.position()));
    cursor.skip(int64_t(header().info) * elf::SYM_SIZE);
    symbols_.clear();
    while (cursor.remaining() >= int32_t(elf::SYM_SIZE)) {
        Symbol s;
        s.name = cursor.read32();
        s.value = cursor.read32();
        s.size = cursor.read32();
        s.info = cursor.read8();
        s.other = cursor.read8();
        s.shndx = cursor.read16();
        symbols_.push_back(s);
    }
    loaded_ = true;
    firstAt_.reset();
    return true;
}

void SymTabSection::renumberSections(const SectionMerge& merge)
{
    if (merge.removed.empty() || header().entsize != elf::SYM_SIZE) return;
    const ByteCursor& from = output();
    std::vector<uint8_t> bytes(from.data(), from.data() + from.length());
    const bool be = image().bigEndian;
    for (size_t at = 0; at + elf::SYM_SIZE <= bytes.size(); at += elf::SYM_SIZE) {
        uint8_t* field = bytes.data() + at + 14;
        const uint16_t shndx = load16(field, be);
        if (shndx != 0 && shndx < elf::SHN_LORESERVE) store16(field, uint16_t(renumberSectionIndex(shndx, merge)), be);
    }
    setOwnOutput(std::move(bytes));
}

void SymTabSection::rewriteForDsp(const DspLayout& dsp, bool isDspFile, KeepNames& keepNames,
                                  StringTableSection* names)
{
    ByteCursor& symbols = input();
    const bool be = image().bigEndian;
    // The values written below may lie where ".debug_str" holds kept names.
    keepNames.rewriting(symbols.data(), size_t(symbols.length()));
    const KeepNames::Lookup kept = keepNames.lookup();
    // The answers for long names, which many symbols may share, by name
    // offset: each holds while no value is written into the name.
    struct Answer {
        bool kept;
        uint32_t end;  // of the name, its terminating zero or the table's end
    };
    std::map<uint32_t, Answer> keptAt;
    const auto isKept = [&](uint32_t name) {
        const std::string_view text = names->nameAt(name);
        if (text.size() < NameEnds::NEAR) return kept.contains(text);
        const auto [answer, first] = keptAt.try_emplace(name, Answer{false, name + uint32_t(text.size())});
        if (first) answer->second.kept = kept.contains(text);
        return answer->second.kept;
    };
    for (int32_t at = 0; symbols.length() - at >= int32_t(elf::SYM_SIZE); at += int32_t(elf::SYM_SIZE)) {
        uint8_t* entry = symbols.data() + at;
        // Types 0, 4, 8 and 12 (no type and file among them); objects,
        // functions and sections keep their values.
        if ((entry[12] & 0x3) != 0) continue;
        if (!isDspFile) {
            const uint32_t name = load32(entry, be);
            // A symbol of name offset 0 has no name, whatever the table holds there.
            if (name != 0 && names && isKept(name)) continue;
        }
        const uint32_t value = load32(entry + 4, be);
        uint32_t moved = value;
        if (findDspRange(dsp.data, value)) {
            moved = isDspFile ? value - dsp.lowestData : NO_ADDRESS;
        } else if (findDspRange(dsp.code, value) && !isDspFile) {
            moved = NO_ADDRESS;
        }
        if (moved == value) continue;
        store32(entry + 4, moved, be);
        // The symbols may lie in their own string table: the names the value
        // lands in, or whose terminating zero it overwrites, are read again.
        if (const auto written = names ? names->offsetsOf(entry + 4, 4) : std::nullopt) {
            names->rewritten(entry + 4, 4);
            const auto [from, to] = *written;
            // The names that start before the value ends: those that reach
            // it lie right below it.
            for (auto answer = keptAt.lower_bound(to); answer != keptAt.begin();) {
                if (std::prev(answer)->second.end < from) break;
                answer = keptAt.erase(std::prev(answer));
            }
        }
    }
}

std::optional<std::string_view> SymTabSection::findSymbolName(uint32_t address, const StringTableSection& names)
{
    if (!loaded_) return std::nullopt;
    if (!firstAt_) {
        std::vector<std::pair<uint32_t, size_t>>& index = firstAt_.emplace();
        index.reserve(symbols_.size());
        for (size_t i = 0; i < symbols_.size(); ++i)
            if (symbols_[i].shndx != elf::SHN_UNDEF && symbols_[i].shndx != elf::SHN_ABS)
                index.emplace_back(symbols_[i].value, i);
        // By address, then by index: the first of an address comes first.
        std::sort(index.begin(), index.end());
    }
    const auto found = std::lower_bound(firstAt_->begin(), firstAt_->end(), std::pair<uint32_t, size_t>(address, 0));
    if (found == firstAt_->end() || found->first != address || symbols_[found->second].name == 0) return std::nullopt;
    return names.nameAt(symbols_[found->second].name);
}

}  // namespace dwc
