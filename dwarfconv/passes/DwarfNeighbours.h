#pragma once
// What the ".debug_info" pass needs of the sections that its units point
// into. The location-list and line-program sections implement these.
#include <cstdint>
#include <optional>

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
    // Where the list that started at offset starts now; none when no list
    // started there.
    virtual std::optional<uint32_t> newListOffset(uint32_t offset) const = 0;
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

}  // namespace dwc
