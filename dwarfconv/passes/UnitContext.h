#pragma once
// What the units of one ".debug_info" section share while they are read and
// patched: the neighbouring sections, the plans of the abbreviations met,
// the values to patch and where DIEs start.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/KeyedHash.h"
#include "dwarf/AttributePlan.h"
#include "passes/PlansByIndex.h"
#include "passes/ReadPlan.h"

namespace dwc {

class AbbrevTable;
class DebugAbbrevSection;
class LineProgramIndex;
class LocationListIndex;

struct UnitContext {
    DebugAbbrevSection* abbrev = nullptr;
    LocationListIndex* locations = nullptr;
    LineProgramIndex* lines = nullptr;
    bool swap = false;
    bool double64 = false;  // set when a unit shows a 64-bit double
    int serial = 0;         // location-list references counted so far
    std::string error;      // why reading or patching failed
    // The plans stay from unit to unit, each in the place of its entry in
    // its table, until an entry of another table takes that place: a unit
    // makes only those of the abbreviations its DIEs use that the units
    // before it did not.
    PlansByIndex<AttributePlan> plans;  // for patching
    PlansByIndex<ReadPlan> readPlans;   // for reading
    // Those of declarations of many values (which have an index) are made
    // once for the run: their making costs the declaration's length, which
    // units of tables taking turns must not pay again and again.
    std::unordered_map<const AbbrevEntry*, AttributePlan, keyed::AddressHash> indexedPlans;
    std::unordered_map<const AbbrevEntry*, ReadPlan, keyed::AddressHash> indexedReadPlans;
    // The plans by the code the DIEs name, for the codes that units of
    // planTable named; null for the others.
    std::vector<const ReadPlan*> planByCode;
    std::vector<uint32_t> codesNamed;
    const AbbrevTable* planTable = nullptr;
    // Each unit's values to patch, the units one after the other, from
    // reading until patching is done.
    std::vector<PatchSite> sites;
    // A bit for each byte of the section where a read DIE starts.
    std::vector<uint64_t> starts;
    // Where the DIE of a kept unit that began at an input offset lies in the
    // output, once every unit is written (kept units hold no DIE nodes).
    std::function<std::optional<uint32_t>(uint32_t inputOffset)> keptDieOffset;
};

}  // namespace dwc
