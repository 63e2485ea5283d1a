#pragma once
// The bindings between the .debug_info pass and the sections around it: the
// location-list and line-program sections seen through the indexes its units
// use, and its units seen through the queries of the sections that point
// into .debug_info.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "passes/DebugInfoSection.h"
#include "passes/DebugLineSection.h"
#include "passes/DebugLocSection.h"
#include "passes/DwarfNeighbours.h"
#include "passes/ListOwners.h"
#include "passes/UnitQueries.h"

namespace dwc {

// The units read .debug_info before .debug_loc is split into lists, so the
// serials they give are held until the lists are asked about their order.
class LocationListBinding : public LocationListIndex {
public:
    explicit LocationListBinding(DebugLocSection& lists) : lists_(lists) {}
    void setListSerial(uint32_t offset, int serial) override { pending_.emplace_back(offset, serial); }
    bool isOutOfOrder() const override;
    void sortBySerial() override;
    bool rebuild() override;
    uint32_t newListOffset(uint32_t offset) const override;
    std::optional<uint32_t> newViewOffset(uint32_t offset) const override;
    // The list offsets the units named that the lists have not yet taken.
    std::vector<uint32_t> namedOffsets() const;
    // Those references with their serials, in the order the units made them.
    const std::vector<std::pair<uint32_t, int>>& namedReferences() const { return pending_; }

private:
    void applySerials() const;

    DebugLocSection& lists_;
    mutable std::vector<std::pair<uint32_t, int>> pending_;
};

class LineProgramBinding : public LineProgramIndex {
public:
    explicit LineProgramBinding(DebugLineSection& lines) : lines_(lines) {}
    int findProgram(uint32_t offset) const override;
    std::optional<uint32_t> newProgramOffset(int program) const override;

private:
    DebugLineSection& lines_;
};

class InfoUnitQueries : public UnitQueries {
public:
    explicit InfoUnitQueries(DebugInfoSection& info);
    std::optional<UnitPlacement> findUnit(uint32_t oldOffset) const override;
    bool anyMakerUnit() const override { return anyMaker_; }
    bool allMakerUnits() const { return allMaker_; }
    // A list is the maker's when the units that name it are (once judged);
    // one that no unit names when every unit is.
    bool makerLocationList(uint32_t listOffset) const override;
    std::optional<uint32_t> newDieOffset(uint32_t oldOffset) const override;

    // Settles whose each list is from the references the units made (list
    // offset, serial); false, with error set, when units of both kinds name
    // one list.
    bool judgeLocationLists(const std::vector<std::pair<uint32_t, int>>& references, std::string& error);

private:
    const DebugInfoSection& info_;
    std::vector<bool> makerUnits_;
    std::vector<ListOwner> owners_;
    bool anyMaker_ = false;
    bool allMaker_ = false;
};

}  // namespace dwc
