#pragma once
// How reading walks the DIEs of one abbreviation: which values it passes
// over in one move, which it looks at, what each of those is to the rewrites
// or to patching, and which of the unit's lists the DIEs go in. Reading
// makes a plan the first time a unit meets an abbreviation; the units after
// it that share its table find it made.
#include <cstdint>
#include <optional>
#include <vector>

#include "dwarf/Abbrev.h"
#include "dwarf/DwarfCodes.h"

namespace dwc {

// What patching does with a value that follows its target.
enum class PatchKind : uint8_t {
    REFERENCE,       // to a DIE, counted from the unit's start
    SIBLING,         // to where the DIE's subtree ends
    REF_ADDR,        // to a DIE, counted from the section's start
    LANGUAGE,        // the maker's language code, renumbered
    LOCATION_LIST,   // a .debug_loc offset
    LOCATION_VIEWS,  // the offset of a location list's views
    LINE_PROGRAM,    // the unit's .debug_line offset
};

// A value that patching may change, in a DIE that kept its bytes.
struct PatchSite {
    uint32_t at;  // in the unit's input
    uint8_t form;
    PatchKind kind;
};

// The patching a value of the form and name in a DIE of the tag needs, if
// any.
std::optional<PatchKind> patchKind(uint32_t form, uint32_t name, uint32_t tag);

inline bool isLocationListAttribute(uint32_t name)
{
    return name == dw::AT_location || name == dw::AT_return_addr || name == dw::AT_frame_base;
}

inline bool isFixedUnitReference(uint32_t form)
{
    return form == dw::FORM_ref1 || form == dw::FORM_ref2 || form == dw::FORM_ref4;
}

// How reading walks the values of an abbreviation: runs of fixed-size values,
// each looking at one of them at most, and values of other sizes one by one.
struct ReadStep {
    // Reading's note on a value: its patch kind plus one, and the flags.
    static constexpr uint8_t MARK_KIND = 0x0f;
    static constexpr uint8_t MARK_FIXED_REFERENCE = 0x10;  // a reference of a fixed size within the unit
    static constexpr uint8_t MARK_READ = 0x20;             // a value the rewrites read

    int32_t runSize;     // bytes of a run; -1 for one value of another size
    uint32_t first;      // index of the step's first value in the specifications
    uint32_t count;      // values of the step
    int32_t lookAt;      // offset in a run of the value it looks at, or -1
    uint32_t lookIndex;  // index of that value in the specifications
    int32_t lookSize;    // its size
    uint32_t form;       // of the value looked at
    uint8_t mark;        // reading's note on that value
    bool look;           // one value of another size: it is looked at
};

struct ReadPlan {
    // Reading's note on an abbreviation: the lists its DIEs go in.
    static constexpr uint8_t NOTE_UNSIZED_POINTER = 0x01;
    static constexpr uint8_t NOTE_FRAME_BASE = 0x02;
    static constexpr uint8_t NOTE_UNIT_DIE = 0x04;
    static constexpr uint8_t NOTE_LABEL = 0x08;
    static constexpr uint8_t NOTE_NAMELESS_VARIABLE = 0x10;
    static constexpr uint8_t NOTE_PICKED = 0x1f;
    static constexpr uint8_t NOTE_LEXICAL_BLOCK = 0x20;

    const AbbrevEntry* entry = nullptr;  // the declaration it was made for
    std::vector<ReadStep> steps;
    uint8_t note = 0;  // reading's note on the abbreviation
};

// Reading's note on one attribute spec (name and form) in a DIE of the tag.
uint8_t readingMark(uint32_t tag, const AttrSpec& spec);
// Makes plan the entry's.
void makeReadingPlan(const AbbrevEntry& entry, ReadPlan& plan);

}  // namespace dwc
