#include "passes/DebugTypesSection.h"

#include <vector>

#include "core/Endian.h"
#include "core/Format.h"
#include "dwarf/DwarfCodes.h"
#include "passes/AbbrevPointer.h"
#include "passes/DebugAbbrevSection.h"

namespace dwc {

namespace {

// unit_length, version, debug_abbrev_offset, address_size, type_signature,
// type_offset.
constexpr int64_t HEADER_SIZE = 4 + 2 + 4 + 1 + 8 + 4;
constexpr uint32_t VERSION_AT = 4;
constexpr uint32_t ABBREV_OFFSET_AT = 6;

}  // namespace

bool DebugTypesSection::followAbbreviations(DebugAbbrevSection& abbrev, std::string& error)
{
    const ByteCursor& in = input();
    const bool swap = image().bigEndian;
    // Every unit is read before any is changed.
    std::vector<std::pair<int64_t, AbbrevPointer>> units;  // by the unit's offset
    bool moved = false;
    for (int64_t at = 0; at < in.length();) {
        const uint8_t* unit = in.data() + at;
        const auto refuse = [&](const std::string& why) {
            error = formatText("Error, the type unit at 0x%x of .debug_types cannot be kept: %s\n", unsigned(at),
                               why.c_str());
            return false;
        };
        if (in.length() - at < HEADER_SIZE) return refuse("its header is cut off");
        const int64_t size = int64_t(load32(unit, swap)) + 4;
        if (size > in.length() - at) {
            error = "Error, a type unit of .debug_types runs past the end of the section\n";
            return false;
        }
        if (size < HEADER_SIZE) return refuse("its header is cut off");
        const uint16_t version = load16(unit + VERSION_AT, swap);
        if (!dw::isRewrittenVersion(version))
            return refuse(formatText("the converter knows no type unit of version %u", unsigned(version)));
        const uint32_t offset = load32(unit + ABBREV_OFFSET_AT, swap);
        const AbbrevPointer pointer{abbrev.tableAt(offset), offset, ABBREV_OFFSET_AT};
        if (!pointer.table) return refuse(formatText("no abbreviation table lies at 0x%x", unsigned(offset)));
        moved = moved || pointer.followed() != offset;
        units.emplace_back(at, pointer);
        at += size;
    }
    // Unmoved tables leave the section its input bytes.
    if (!moved) return true;
    std::vector<uint8_t> out(in.data(), in.data() + in.length());
    for (const auto& [at, pointer] : units) store32(out.data() + at + pointer.at, pointer.followed(), swap);
    setOwnOutput(std::move(out));
    return true;
}

}  // namespace dwc
