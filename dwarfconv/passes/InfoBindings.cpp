/*
 * Adapters through which the .debug_info pass and the sections around it query each other. List
 * serials queue up in pending_ and reach the location-list section only when its order is asked
 * for, or it is sorted or rebuilt. Those calls empty the queue, so namedOffsets and
 * namedReferences must be read before them. On the unit side, judgeLocationLists fills the owners_
 * table that makerLocationList searches; until then each list gets the answer allMaker_.
 */
#include "passes/InfoBindings.h"

#include <algorithm>

#include "core/Format.h"

namespace dwc {

void LocationListBinding::applySerials() const
{
    // Clearing after delivery makes a repeated call harmless. pending_ is mutable because the
    // const isOutOfOrder must deliver too.
    for (const auto& [offset, serial] : pending_) lists_.setListSerial(offset, serial);
    pending_.clear();
}

bool LocationListBinding::isOutOfOrder() const
{
    applySerials();
    return lists_.isOutOfOrder();
}

void LocationListBinding::sortBySerial()
{
    applySerials();
    lists_.sortBySerial();
}

bool LocationListBinding::rebuild()
{
    applySerials();
    lists_.rebuild();
    return true;
}

uint32_t LocationListBinding::newListOffset(uint32_t offset) const
{
    // Lists that were never read (no unit of the maker's) stay where they are.
    return lists_.read() ? lists_.newListOffset(offset) : offset;
}

std::optional<uint32_t> LocationListBinding::newViewOffset(uint32_t offset) const
{
    if (!lists_.read()) return offset;
    return lists_.newViewOffset(offset);
}

std::vector<uint32_t> LocationListBinding::namedOffsets() const
{
    std::vector<uint32_t> offsets;
    for (const auto& [offset, serial] : pending_) offsets.push_back(offset);
    return offsets;
}

int LineProgramBinding::findProgram(uint32_t offset) const
{
    const DebugLineSection::Program* program = lines_.findProgram(offset);
    // The index is the pointer's distance from the first program, so it means something only for
    // this vector in its present order; -1 stands for no program.
    return program ? int(program - lines_.programs().data()) : -1;
}

std::optional<uint32_t> LineProgramBinding::newProgramOffset(int program) const
{
    // The -1 of findProgram ends here as none, as does any index before the lines are converted.
    if (!lines_.converted() || program < 0 || size_t(program) >= lines_.programs().size()) return std::nullopt;
    return lines_.programs()[size_t(program)].newOffset;
}

InfoUnitQueries::InfoUnitQueries(DebugInfoSection& info) : info_(info), makerUnits_(info.ownToolchainUnits())
{
    allMaker_ = info.producers().ownToolchain;
    anyMaker_ = allMaker_ || std::find(makerUnits_.begin(), makerUnits_.end(), true) != makerUnits_.end();
}

bool InfoUnitQueries::makerLocationList(uint32_t listOffset) const
{
    // The search needs owners_ sorted by list offset, as judgeListOwners leaves it. With lists
    // 0x10 and 0x40, a query for 0x20 lands on 0x40, differs, and falls back to allMaker_.
    const auto found = std::lower_bound(owners_.begin(), owners_.end(), listOffset,
                                        [](const ListOwner& owner, uint32_t offset) { return owner.list < offset; });
    return found != owners_.end() && found->list == listOffset ? found->maker : allMaker_;
}

bool InfoUnitQueries::judgeLocationLists(const std::vector<std::pair<uint32_t, int>>& references, std::string& error)
{
    std::vector<ListReference> named;
    named.reserve(references.size());
    for (const auto& [list, serial] : references) {
        const std::optional<size_t> unit = info_.unitOfSerial(serial);
        // A reference that belongs to no known unit has no say; a list named only by such
        // references gets no entry.
        if (!unit || *unit >= makerUnits_.size()) continue;
        named.push_back({list, info_.unitOffset(*unit), makerUnits_[*unit]});
    }
    ListOwners owners = judgeListOwners(std::move(named));
    // The table is stored even on a conflict, where the disputed list counts as the maker's.
    owners_ = std::move(owners.lists);
    if (!owners.conflict) return true;
    error = formatText("Input File Error \n"
                       "The location list at offset 0x%x of .debug_loc is named by the unit at 0x%x of .debug_info, "
                       "of the maker's compilers, and by the unit at 0x%x, of another producer\n",
                       unsigned(owners.conflict->list), unsigned(owners.conflict->makerUnit),
                       unsigned(owners.conflict->otherUnit));
    return false;
}

std::optional<UnitPlacement> InfoUnitQueries::findUnit(uint32_t oldOffset) const
{
    const std::optional<UnitPlace> place = info_.findUnit(oldOffset);
    if (!place) return std::nullopt;
    return UnitPlacement{place->offset, place->length};
}

std::optional<uint32_t> InfoUnitQueries::newDieOffset(uint32_t oldOffset) const
{
    return info_.newDieOffset(oldOffset);
}

}  // namespace dwc
