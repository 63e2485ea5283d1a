#pragma once
// What the ".debug_info" pass needs of the sections that its units point
// into. The location-list and line-program sections implement these.
#include <cstdint>
#include <optional>

#include "core/Endian.h"

namespace dwc {

class LocationListIndex {
public:
    virtual ~LocationListIndex() = default;
    // A unit refers to the list at offset; serial counts the references in
    // section order, so the last reference to a list decides its place.
    virtual void setListSerial(uint32_t offset, int serial) = 0;
    virtual bool isOutOfOrder() const = 0;
    virtual void sortBySerial() = 0;
    virtual bool rebuild() = 0;
    // Where the list that started at offset starts now: 0 when no list
    // started there, offset itself while the lists are not read.
    virtual uint32_t newListOffset(uint32_t offset) const = 0;
    // Where the location views (GCC's, in front of their list) that began at
    // offset begin now; where they were while the lists are not laid out
    // again.
    virtual std::optional<uint32_t> newViewOffset(uint32_t offset) const { return offset; }
};

class LineProgramIndex {
public:
    virtual ~LineProgramIndex() = default;
    // The program whose input bytes hold offset, or -1.
    virtual int findProgram(uint32_t offset) const = 0;
    // Where that program starts in the rebuilt section; none before it is
    // rebuilt.
    virtual std::optional<uint32_t> newProgramOffset(int program) const = 0;
};

// Points the 4-byte DW_AT_stmt_list value at value to where program (found
// through lines, -1 for none) starts in the rebuilt section; the value stays
// when there is no such program or the programs are not rebuilt.
inline void followLineProgram(const LineProgramIndex* lines, int program, uint8_t* value, bool swap)
{
    if (!lines || program < 0) return;
    if (const std::optional<uint32_t> moved = lines->newProgramOffset(program)) store32(value, *moved, swap);
}

}  // namespace dwc
