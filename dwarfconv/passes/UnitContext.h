#pragma once
// What the units of one ".debug_info" section share while they are read and
// patched: the neighbouring sections, the plans of the abbreviations met,
// the values to patch and where DIEs start.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dwarf/AttributePlan.h"
#include "passes/ReadPlan.h"

namespace dwc {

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
    std::vector<AttributePlan> plans;  // by abbreviation of the unit patched
    std::vector<ReadPlan> readPlans;   // by abbreviation of the unit read
    std::vector<const ReadPlan*> planByCode;  // the same by the code the DIEs name, once named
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
