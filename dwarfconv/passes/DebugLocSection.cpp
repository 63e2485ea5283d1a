/*
 * Reads location lists into flat tables, swaps in renumbered expressions and writes the lists out
 * again in an order that can be changed. One of the two readers comes first and fills lists_ and
 * entries_ through walkList and addList. rewriteEntries then points changed entries at rewritten_,
 * setListSerial and sortBySerial settle the order, and rebuild writes the output and sets
 * newOffset. Old offsets stay the key throughout: starts_ and places_ lead from one to the list's
 * current position, so newListOffset and newViewOffset give new places only after rebuild.
 */
#include "passes/DebugLocSection.h"

#include <algorithm>
#include <cstdio>

#include "core/Endian.h"
#include "passes/LocationExpressions.h"

namespace dwc {

namespace {

constexpr uint16_t ORV = 173;
constexpr uint16_t PYK = 197;
constexpr uint32_t BASE_ADDRESS = 0xFFFFFFFF;

}  // namespace

DebugLocSection::DebugLocSection(const SectionHeader& header, ImageBytes image, int index, uint16_t machine)
    : ElfSection(header, image, index), machine_(machine)
{
}

// What walkList found from one start: LIST met its ending pair, NO_END met none, and PAST_LIST met
// one only after an entry whose length ran out of the section.
struct DebugLocSection::Walk {
    enum Outcome { LIST, NO_END, PAST_LIST } outcome = NO_END;
    uint32_t end = 0;         // the byte after the ending pair
    uint32_t firstEntry = 0;  // of the list's entries, behind those of the lists before
};

// Where a walk past its first entry, in one length form, meets no ending
// pair: a later walk that comes there ends the same way, so no byte is
// walked over twice however many named starts lead into a cut list.
class DebugLocSection::DeadEnds {
public:
    explicit DeadEnds(uint32_t size) : size_(size) {}
    bool at(uint32_t position, bool shortLengths) const
    {
        const std::vector<bool>& set = shortLengths ? short_ : long_;
        return !set.empty() && set[position];
    }
    void mark(const std::vector<uint32_t>& positions, bool shortLengths)
    {
        std::vector<bool>& set = shortLengths ? short_ : long_;
        if (set.empty()) set.assign(size_, false);
        for (const uint32_t position : positions) set[position] = true;
    }

private:
    uint32_t size_;
    std::vector<bool> short_, long_;
};

// Entries go straight into entries_ as they are read. With 2-byte lengths, an entry at 0 with a
// 2-byte expression has its length at 8 and its expression at 10; a zero pair at 12 then ends the
// list with end = 20. The 1-byte form puts the expression at 9 and the pair at 11.
DebugLocSection::Walk DebugLocSection::walkList(uint32_t start, bool shortLengths, DeadEnds* deadEnds)
{
    const ByteCursor& in = input();
    const uint8_t* data = in.data();
    const uint32_t size = uint32_t(in.length());
    const bool swap = in.swap();
    const uint32_t lengthBytes = shortLengths ? 1 : 2;
    Walk walk;
    walk.firstEntry = uint32_t(entries_.size());
    std::vector<uint32_t> passed;  // where the entries after the first began
    bool pastList = false;
    uint32_t at = start;
    while (size - at >= 8) {
        const bool first = entries_.size() == walk.firstEntry;
        if (!first && deadEnds) {
            if (deadEnds->at(at, shortLengths)) break;
            passed.push_back(at);
        }
        LocationEntry entry;
        entry.offset = at;
        entry.begin = load32(data + at, swap);
        entry.end = load32(data + at + 4, swap);
        at += 8;
        // A zero pair in first place is read as an ordinary entry with a length and an expression;
        // only a later one ends the list.
        if (!first && entry.begin == 0 && entry.end == 0) {
            walk.outcome = pastList ? Walk::PAST_LIST : Walk::LIST;
            walk.end = at;
            return walk;
        }
        entry.baseAddress = entry.begin == BASE_ADDRESS;
        if (!entry.baseAddress) {
            if (size - at < lengthBytes) break;
            const uint32_t length = shortLengths ? data[at] : load16(data + at, swap);
            at += lengthBytes;
            // A length that would leave the section is not skipped: the walk
            // reads on behind the length field, and should it still meet an
            // ending pair, this entry runs past the end of its list.
            if (length <= size - at) {
                entry.expressionAt = at;
                entry.expressionSize = length;
                at += length;
            } else {
                pastList = true;
            }
        }
        entries_.push_back(entry);
    }
    // The entries read so far are taken back, so that a start without an ending pair leaves
    // nothing in entries_ and the next list's entries follow right behind the last kept one.
    if (deadEnds) deadEnds->mark(passed, shortLengths);
    entries_.resize(walk.firstEntry);
    return walk;
}

bool DebugLocSection::shortLengths(const LocationList& list) const
{
    // Only the maker's lists on machines other than these two have 1-byte lengths; rebuild writes
    // 2-byte lengths for every list.
    return machine_ != ORV && machine_ != PYK && list.maker;
}

bool DebugLocSection::addList(LocationList list, const Walk& walk)
{
    if (walk.outcome == Walk::PAST_LIST) {
        std::printf("Error allocating memory!\n");
        return false;
    }
    // Numbers follow the reading order, which is ascending old offset; indexLists and the binary
    // searches over starts_ depend on that.
    list.number = int(lists_.size());
    list.firstEntry = walk.firstEntry;
    list.entryCount = uint32_t(entries_.size()) - walk.firstEntry;
    lists_.push_back(list);
    return true;
}

void DebugLocSection::clear()
{
    lists_.clear();
    entries_.clear();
    rewritten_.clear();
}

bool DebugLocSection::readLists(const UnitQueries& units)
{
    clear();
    const uint32_t size = uint32_t(input().length());
    for (uint32_t at = 0; size - at >= 8;) {
        LocationList list;
        list.oldOffset = at;
        list.maker = units.makerLocationList(at);
        // No dead ends are needed here: the first walk without an ending pair stops the reader, so
        // no byte is walked again.
        const Walk walk = walkList(at, shortLengths(list), nullptr);
        // Bytes after the last ending pair are no list.
        if (walk.outcome == Walk::NO_END) break;
        at = walk.end;
        if (!addList(list, walk)) return false;
    }
    read_ = true;
    indexLists();
    return true;
}

bool DebugLocSection::readNamedLists(const UnitQueries& units, std::vector<uint32_t> starts)
{
    clear();
    const uint32_t size = uint32_t(input().length());
    // Ascending order lets previousEnd alone tell whether a start lies inside a list already read,
    // and lets the first start too near the section's end stop the loop.
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    DeadEnds deadEnds(size);
    uint32_t previousEnd = 0;
    for (const uint32_t start : starts) {
        if (start > size || size - start < 8) break;
        if (start < previousEnd) continue;  // inside a list already read
        LocationList list;
        list.oldOffset = start;
        list.maker = units.makerLocationList(start);
        const Walk walk = walkList(start, shortLengths(list), &deadEnds);
        if (walk.outcome == Walk::NO_END) continue;
        // A start that gave no list leaves previousEnd alone, so its bytes count as part of the
        // gap. With the last list ending at 40 and this one starting at 46, viewBytes is 6; for a
        // maker's list the gap is not kept.
        if (!list.maker) list.viewBytes = start - previousEnd;
        previousEnd = walk.end;
        if (!addList(list, walk)) return false;
    }
    read_ = true;
    indexLists();
    return true;
}

// Run this once per reading: expression() returns the rewritten bytes of a changed entry, so a
// second run would renumber from those.
bool DebugLocSection::rewriteEntries()
{
    for (const LocationList& list : lists_) {
        if (!list.maker) continue;
        for (uint32_t i = list.firstEntry; i < list.firstEntry + list.entryCount; ++i) {
            LocationEntry& entry = entries_[i];
            std::vector<uint8_t> renumbered;
            if (!renumberExpressionRegisters(machine_, expression(entry), renumbered)) continue;
            if (renumbered.size() > 0xFFFF) {
                std::printf("Error, the location list entry at offset 0x%x of .debug_loc grows to %zu bytes of "
                            "expression with the debugger's register numbers, more than its 2-byte length holds\n",
                            unsigned(entry.offset), renumbered.size());
                return false;
            }
            entry.expressionAt = uint32_t(rewritten_.size());
            entry.expressionSize = uint32_t(renumbered.size());
            entry.rewritten = true;
            rewritten_.insert(rewritten_.end(), renumbered.begin(), renumbered.end());
        }
    }
    return true;
}

uint32_t DebugLocSection::rebuild()
{
    const bool big = input().swap();
    size_t size = 0;
    for (const LocationList& list : lists_) {
        // The 8 is the ending pair. One entry with a 2-byte expression behind 6 bytes of views
        // makes 6 + 8 + 12 = 26, the exact output size.
        size += list.viewBytes + 8;
        for (const LocationEntry& entry : entries(list)) size += entry.baseAddress ? 8 : 10 + entry.expressionSize;
    }
    std::vector<uint8_t> out;
    out.reserve(size);
    auto put32 = [&](uint32_t value) {
        out.resize(out.size() + 4);
        store32(out.data() + out.size() - 4, value, big);
    };
    for (LocationList& list : lists_) {
        const std::span<const uint8_t> viewBytes = views(list);
        out.insert(out.end(), viewBytes.begin(), viewBytes.end());
        list.newOffset = uint32_t(out.size());
        for (const LocationEntry& entry : entries(list)) {
            put32(entry.begin);
            put32(entry.end);
            if (entry.baseAddress) continue;
            out.resize(out.size() + 2);
            const std::span<const uint8_t> bytes = expression(entry);
            store16(out.data() + out.size() - 2, uint16_t(bytes.size()), big);
            out.insert(out.end(), bytes.begin(), bytes.end());
        }
        put32(0);
        put32(0);
    }
    setOwnOutput(std::move(out));
    return uint32_t(size);
}

std::span<const uint8_t> DebugLocSection::expression(const LocationEntry& entry) const
{
    const uint8_t* bytes = entry.rewritten ? rewritten_.data() : input().data();
    return {bytes + entry.expressionAt, entry.expressionSize};
}

// After lists read at 0, 20 and 46 are sorted into the order 46, 0, 20, starts_ is still {0, 20,
// 46} and places_ is {1, 2, 0}. places_ goes stale whenever lists_ is reordered, so this must run
// again then.
void DebugLocSection::indexLists()
{
    starts_.resize(lists_.size());
    places_.resize(lists_.size());
    for (size_t i = 0; i < lists_.size(); ++i) {
        starts_[size_t(lists_[i].number)] = lists_[i].oldOffset;
        places_[size_t(lists_[i].number)] = i;
    }
}

std::optional<size_t> DebugLocSection::placeOf(uint32_t oldOffset) const
{
    const auto found = std::lower_bound(starts_.begin(), starts_.end(), oldOffset);
    if (found == starts_.end() || *found != oldOffset) return std::nullopt;
    return places_[size_t(found - starts_.begin())];
}

bool DebugLocSection::setListSerial(uint32_t oldOffset, int serial)
{
    const std::optional<size_t> place = placeOf(oldOffset);
    if (place) lists_[*place].serial = serial;
    return place.has_value();
}

bool DebugLocSection::isOutOfOrder() const
{
    // A list that was given no serial has -1, so one standing behind a list with a serial counts
    // as out of order, and sorting moves it to the front.
    for (size_t i = 1; i < lists_.size(); ++i)
        if (lists_[i].serial < lists_[i - 1].serial) return true;
    return false;
}

void DebugLocSection::sortBySerial()
{
    std::stable_sort(lists_.begin(), lists_.end(),
                     [](const LocationList& a, const LocationList& b) { return a.serial < b.serial; });
    indexLists();
}

uint32_t DebugLocSection::newListOffset(uint32_t oldOffset) const
{
    const std::optional<size_t> place = placeOf(oldOffset);
    return place ? lists_[*place].newOffset : 0;
}

std::optional<uint32_t> DebugLocSection::newViewOffset(uint32_t oldOffset) const
{
    // Views lie right in front of their list, so only the first list behind
    // the offset can hold it.
    const auto behind = std::upper_bound(starts_.begin(), starts_.end(), oldOffset);
    if (behind == starts_.end()) return std::nullopt;
    const LocationList& list = lists_[places_[size_t(behind - starts_.begin())]];
    // For a list moved from 46 to 106 with 6 bytes of views, old offset 42 is 4 bytes in front and
    // becomes 102, while 38 is 8 in front and belongs to no views.
    if (list.oldOffset - oldOffset > list.viewBytes) return std::nullopt;
    return list.newOffset - (list.oldOffset - oldOffset);
}

}  // namespace dwc
