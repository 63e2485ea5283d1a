/*
 * Redirects one reference in an ELF image's debug info to a randomly drawn DIE start of the same
 * unit, overwriting the value in place so that nothing in the image moves or changes size. The
 * section table first yields the bytes of .debug_info and .debug_abbrev. A walk over the units
 * then gathers their DIE starts and the places of suitable reference values, and the caller's
 * generator draws from these.
 */
#include "fuzz/elf_image/ReferenceMutation.h"

#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "core/ByteCursor.h"
#include "core/ElfFormat.h"
#include "core/Endian.h"
#include "core/Leb128.h"
#include "dwarf/Abbrev.h"
#include "dwarf/DwarfCodes.h"
#include "dwarf/Forms.h"

namespace fuzz {

namespace {

using namespace dwc;

struct Section {
    uint32_t offset;
    uint32_t size;
};

// The file bytes of the sections of those names, where they lie whole in
// the image.
std::map<std::string_view, Section> findSections(std::span<const uint8_t> image, bool big)
{
    // The keys are views into the image's own name table, so the map must not outlive those bytes.
    // Of sections with the same name, the first is kept, since emplace does not replace.
    std::map<std::string_view, Section> found;
    const ElfHeader header = ElfHeader::decode(image.data(), big);
    // The sum is taken in 64 bits so that a huge shoff cannot wrap around the check; sectionAt
    // relies on it for its reads.
    if (header.shentsize != elf::SHDR_SIZE || header.shstrndx >= header.shnum ||
        uint64_t(header.shoff) + uint64_t(header.shnum) * elf::SHDR_SIZE > image.size())
        return found;
    const auto sectionAt = [&](uint32_t index) {
        return SectionHeader::decode(image.data() + header.shoff + index * elf::SHDR_SIZE, big);
    };
    const SectionHeader names = sectionAt(header.shstrndx);
    for (uint32_t index = 0; index < header.shnum; ++index) {
        const SectionHeader section = sectionAt(index);
        if (uint64_t(section.offset) + section.size > image.size() || section.name >= names.size ||
            uint64_t(names.offset) + names.size > image.size())
            continue;
        const char* name = reinterpret_cast<const char*>(image.data() + names.offset + section.name);
        // The last name may lack its NUL, so the scan stops at the table's end.
        const size_t length = strnlen(name, names.size - section.name);
        found.emplace(std::string_view(name, length), Section{section.offset, section.size});
    }
    return found;
}

// A reference value and the DIE starts of its unit, offsets in .debug_info.
struct Reference {
    uint32_t at;
    uint32_t form;
    // Index into the vector of units, not an offset.
    size_t unit;
};
struct Unit {
    uint32_t offset;
    std::vector<uint32_t> dies;  // counted from the unit's start
};

// Only fixed-width forms qualify: a new value in a LEB128 form could need another length and shift
// the bytes behind it.
bool isMutatedReference(const AttributeValue& value)
{
    const bool named = value.name == dw::AT_type || value.name == dw::AT_specification || value.name == dw::AT_sibling;
    const bool fixed = value.form == dw::FORM_ref1 || value.form == dw::FORM_ref2 || value.form == dw::FORM_ref4 ||
                       value.form == dw::FORM_ref_addr;
    return named && fixed;
}

// Walks the DIEs of the units of DWARF 2 to 4 as far as they read whole.
void readUnits(std::span<uint8_t> info, std::span<uint8_t> abbrev, bool big, std::vector<Unit>& units,
               std::vector<Reference>& references)
{
    std::map<uint32_t, AbbrevTable> tables;
    // The unit header takes 11 bytes: length 4, version 2, abbreviation offset 4, address size 1.
    // The length check below keeps `at` within the section, so the subtraction cannot wrap.
    for (uint64_t at = 0; info.size() - at >= 11;) {
        const uint64_t length = uint64_t(load32(info.data() + at, big)) + 4;
        if (length > info.size() - at) return;
        const uint16_t version = load16(info.data() + at + 4, big);
        const uint32_t abbrevOffset = load32(info.data() + at + 6, big);
        if (dw::isRewrittenVersion(version) && abbrevOffset < abbrev.size()) {
            // Units naming the same abbreviation offset share one parsed table.
            auto [table, made] = tables.try_emplace(abbrevOffset);
            if (made) {
                ByteCursor cursor(abbrev.data(), int32_t(abbrev.size()), big);
                cursor.skip(abbrevOffset);
                table->second.parse(cursor);
            }
            Unit unit{uint32_t(at), {}};
            ByteCursor cursor(info.data() + at, int32_t(length), big);
            cursor.skip(11);
            while (cursor.remaining() > 0) {
                const uint32_t start = uint32_t(cursor.position());
                const uint32_t code = readUleb128(cursor);
                if (cursor.overrun()) break;
                // A null entry closes a list of children and has no attributes; nesting does not
                // matter here.
                if (code == 0) continue;
                const AbbrevEntry* entry = table->second.find(code);
                // Without its abbreviation a DIE's length is unknown, so the walk of this unit
                // ends, keeping what it found.
                if (!entry) break;
                unit.dies.push_back(start);
                walkAttributes(cursor, *entry, [&](const AttributeValue& value) {
                    // The unit is pushed after its DIEs, so units.size() is already its index.
                    if (isMutatedReference(value))
                        references.push_back({uint32_t(at) + uint32_t(value.offset), value.form, units.size()});
                    return true;
                });
            }
            units.push_back(std::move(unit));
        }
        at += length;
    }
}

}  // namespace

// True means a value was written; false leaves the image as it was.
bool pointReferenceElsewhere(std::span<uint8_t> image, std::mt19937& random)
{
    // The literal is split because the hex escape would otherwise swallow the E.
    if (image.size() < elf::EHDR_SIZE || std::memcmp(image.data(), "\x7f" "ELF", 4) != 0) return false;
    const bool big = image[elf::EI_DATA] == elf::ELFDATA2MSB;
    const auto sections = findSections(image, big);
    const auto info = sections.find(".debug_info");
    const auto abbrev = sections.find(".debug_abbrev");
    if (info == sections.end() || abbrev == sections.end()) return false;
    const std::span<uint8_t> infoBytes = image.subspan(info->second.offset, info->second.size);
    std::vector<Unit> units;
    std::vector<Reference> references;
    readUnits(infoBytes, image.subspan(abbrev->second.offset, abbrev->second.size), big, units, references);
    if (references.empty()) return false;
    // A few tries: a target far into a unit does not fit a small form.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const Reference& reference = references[random() % references.size()];
        const Unit& unit = units[reference.unit];
        // Never a division by zero: a DIE's start is recorded before its references.
        const uint32_t die = unit.dies[random() % unit.dies.size()];
        uint8_t* value = infoBytes.data() + reference.at;
        switch (reference.form) {
        case dw::FORM_ref1:
            if (die > 0xff) continue;
            value[0] = uint8_t(die);
            return true;
        case dw::FORM_ref2:
            if (die > 0xffff) continue;
            store16(value, uint16_t(die), big);
            return true;
        case dw::FORM_ref4: store32(value, die, big); return true;
        // FORM_ref_addr counts from the section's start: for a unit at 0x200 and a DIE at 0x2d it
        // stores 0x22d, where FORM_ref4 stores 0x2d.
        default: store32(value, unit.offset + die, big); return true;
        }
    }
    return false;
}

}  // namespace fuzz
