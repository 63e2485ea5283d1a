#pragma once
// ".debug_loc": its location lists, read in the form their producer wrote,
// rewritten with the debugger's register numbers and DWARF's 2-byte
// expression lengths, and laid out again in the order the .debug_info pass
// meets their references.
#include <optional>
#include <span>

#include "passes/UnitQueries.h"
#include "sections/ElfSection.h"

namespace dwc {

// Entries and lists refer to the section's bytes and are kept in flat
// tables: a section of many small lists takes little more room than its
// bytes.
struct LocationEntry {
    uint32_t begin = 0;
    uint32_t end = 0;
    uint32_t offset = 0;        // in the input section
    uint32_t expressionAt = 0;  // in the input section, or in the rewritten expressions
    uint32_t expressionSize = 0;
    bool rewritten = false;
    bool baseAddress = false;  // begin 0xFFFFFFFF: a new base address, no expression
};

struct LocationList {
    uint32_t oldOffset = 0;
    uint32_t newOffset = 0;
    int number = 0;
    int serial = -1;
    bool maker = false;  // of a unit of the maker's compilers
    uint32_t firstEntry = 0;
    uint32_t entryCount = 0;
    // Other producers' bytes between the list before and this one (GCC's
    // location views), right in front of it, which stay in front of it.
    uint32_t viewBytes = 0;
};

class DebugLocSection : public ElfSection {
public:
    DebugLocSection(const SectionHeader& header, ImageBytes image, int index, uint16_t machine);

    // A list runs from its start to its ending pair (begin and end 0 after
    // its first entry); an entry's length that would leave the section is
    // not skipped. Bytes that reach no ending pair are no list. Both readers
    // return false, printing "Error allocating memory!", when an entry runs
    // past the end of its list: the program then ends with status 1. units
    // tells which lists the maker's compilers wrote.
    //
    // All lists, one after the other from the section's start: the section
    // of an image whose units are all the maker's.
    bool readLists(const UnitQueries& units);
    // Only the lists that begin at starts, in ascending order and each once:
    // a start inside a list already read begins none. For an image with
    // other producers' units, whose .debug_loc holds more than lists.
    bool readNamedLists(const UnitQueries& units, std::vector<uint32_t> starts);
    // Whether one of the readers has run.
    bool read() const { return read_; }
    // Renumbers the registers of the maker's entries (ORV and PYK). False,
    // printing why, when an entry's expression grows past what its 2-byte
    // length can give.
    bool rewriteEntries();
    // Lays the lists out in their current order; returns the new size.
    uint32_t rebuild();

    bool setListSerial(uint32_t oldOffset, int serial);
    bool isOutOfOrder() const;
    // By serial, ascending; lists of equal serials (those no unit names)
    // keep their order.
    void sortBySerial();
    // The new offset of the list that began at oldOffset, or 0.
    uint32_t newListOffset(uint32_t oldOffset) const;
    // Where the byte at oldOffset of the views before a list went; none when
    // it lies before no list.
    std::optional<uint32_t> newViewOffset(uint32_t oldOffset) const;

    bool convert() override { return true; }
    const std::vector<LocationList>& lists() const { return lists_; }
    std::span<const LocationEntry> entries(const LocationList& list) const
    {
        return std::span<const LocationEntry>(entries_).subspan(list.firstEntry, list.entryCount);
    }
    std::span<const uint8_t> views(const LocationList& list) const
    {
        return {input().data() + list.oldOffset - list.viewBytes, list.viewBytes};
    }
    std::span<const uint8_t> expression(const LocationEntry& entry) const;

private:
    struct Walk;
    class DeadEnds;
    Walk walkList(uint32_t start, bool shortLengths, DeadEnds* deadEnds);
    bool addList(LocationList list, const Walk& walk);
    void clear();
    bool shortLengths(const LocationList& list) const;
    // Where the list that began at oldOffset stands in lists_.
    std::optional<size_t> placeOf(uint32_t oldOffset) const;
    void indexLists();

    uint16_t machine_;
    bool read_ = false;
    std::vector<LocationList> lists_;
    std::vector<LocationEntry> entries_;  // list after list, as read
    std::vector<uint8_t> rewritten_;      // the expressions the rewrite changed
    // Old offsets by list number, which ascend with them, and where each
    // list stands in lists_ now.
    std::vector<uint32_t> starts_;
    std::vector<size_t> places_;
};

}  // namespace dwc
