/*
 * Copies a name table and edits the copy in place, set by set, asking UnitQueries where units and
 * DIEs went. Only 4-byte fields are overwritten, so names and set boundaries stay where they were.
 */
#include "passes/NameTableSection.h"

#include "core/Endian.h"

namespace dwc {

namespace {

constexpr int32_t SET_HEADER_SIZE = 14;

// The (DIE offset, name) pairs of one set, each offset moved to where its
// DIE went; the set's unit began at oldUnit and now begins at newUnit.
void repointNames(uint8_t* set, int32_t size, bool big, uint32_t oldUnit, uint32_t newUnit,
                  const UnitQueries& units)
{
    int32_t at = SET_HEADER_SIZE;
    while (size - at >= 4) {
        const uint32_t die = load32(set + at, big);
        if (die == 0) return;
        // Stored offsets count from the unit, queries from the section: with the unit moved from
        // 0x100 to 0x80, entry 0x20 asks for 0x120, and an answer of 0x98 is stored as 0x18.
        // Without an answer the entry stays.
        if (auto moved = units.newDieOffset(oldUnit + die)) store32(set + at, *moved - newUnit, big);
        at += 4;
        while (at < size && set[at] != 0) ++at;
        ++at;
    }
}

}  // namespace

void repointNameTables(ByteCursor section, const UnitQueries& units)
{
    uint8_t* data = section.data();
    const bool big = section.swap();
    int32_t at = 0;
    while (section.length() - at >= SET_HEADER_SIZE) {
        const uint32_t length = load32(data + at, big);
        // The length leaves out its own 4 bytes. A set reaching past the section ends the walk,
        // with it and the rest unchanged.
        if (length > uint32_t(section.length() - at - 4)) return;
        uint8_t* set = data + at;
        const uint32_t oldUnit = load32(set + 6, big);
        if (auto unit = units.findUnit(oldUnit)) {
            repointNames(set, int32_t(length) + 4, big, oldUnit, unit->offset, units);
            store32(set + 6, unit->offset, big);
            store32(set + 10, unit->length, big);
        }
        at += int32_t(length) + 4;
    }
}

void NameTableSection::repoint(const UnitQueries& units)
{
    const ByteCursor& in = input();
    setOwnOutput(std::vector<uint8_t>(in.data(), in.data() + in.length()));
    repointNameTables(output(), units);
}

}  // namespace dwc
