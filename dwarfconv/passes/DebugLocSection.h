#pragma once
// ".debug_loc": its location lists, read in the form their producer wrote,
// rewritten with the debugger's register numbers and DWARF's 2-byte
// expression lengths, and laid out again in the order the .debug_info pass
// meets their references.
#include <optional>

#include "passes/UnitQueries.h"
#include "sections/ElfSection.h"

namespace dwc {

struct LocationEntry {
    uint32_t begin = 0;
    uint32_t end = 0;
    bool baseAddress = false;  // begin 0xFFFFFFFF: a new base address, no expression
    std::vector<uint8_t> expression;
};

struct LocationList {
    uint32_t oldOffset = 0;
    uint32_t newOffset = 0;
    int number = 0;
    int serial = -1;
    bool maker = false;  // of a unit of the maker's compilers
    std::vector<LocationEntry> entries;
    // Other producers' bytes between the list before and this one (GCC's
    // location views), which stay in front of it.
    std::vector<uint8_t> views;
};

class DebugLocSection : public ElfSection {
public:
    DebugLocSection(const SectionHeader& header, ImageBytes image, int index, uint16_t machine);

    // Splits the input into lists; units tells which ones the maker's
    // compilers wrote. False, with the input-error message, when an entry
    // runs past the section.
    // With starts, only the lists that begin there are read; without, the
    // lists follow each other from the section's start.
    bool readLists(const UnitQueries& units, std::vector<uint32_t> starts = {});
    // Renumbers the registers of the maker's entries (ORV and PYK); returns
    // whether every entry could be handled.
    bool rewriteEntries();
    // Lays the lists out in their current order; returns the new size.
    uint32_t rebuild();

    bool setListSerial(uint32_t oldOffset, int serial);
    bool isOutOfOrder() const;
    void sortBySerial();
    // The new offset of the list that began at oldOffset, or 0.
    uint32_t newListOffset(uint32_t oldOffset) const;
    // Where the byte at oldOffset of the views before a list went; none when
    // it lies before no list.
    std::optional<uint32_t> newViewOffset(uint32_t oldOffset) const;

    bool convert() override { return true; }
    const std::vector<LocationList>& lists() const { return lists_; }

private:
    uint16_t machine_;
    std::vector<LocationList> lists_;
};

}  // namespace dwc
