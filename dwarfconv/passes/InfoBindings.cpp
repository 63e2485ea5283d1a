#include "passes/InfoBindings.h"

namespace dwc {

void LocationListBinding::applySerials() const
{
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

std::optional<uint32_t> LocationListBinding::newListOffset(uint32_t offset) const
{
    // Lists that were never read (no unit of the maker's) stay where they are.
    if (lists_.lists().empty()) return offset;
    for (const LocationList& list : lists_.lists())
        if (list.oldOffset == offset) return list.newOffset;
    return std::nullopt;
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
    return program ? int(program - lines_.programs().data()) : -1;
}

std::optional<uint32_t> LineProgramBinding::newProgramOffset(int program) const
{
    if (!lines_.converted() || program < 0 || size_t(program) >= lines_.programs().size()) return std::nullopt;
    return lines_.programs()[size_t(program)].newOffset;
}

InfoUnitQueries::InfoUnitQueries(DebugInfoSection& info) : info_(info)
{
    const ProducerVerdict verdict = info.producers();
    allMaker_ = verdict.found > 0 && verdict.ownToolchain;
    anyMaker_ = allMaker_ || info.anyOwnToolchainUnit();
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
