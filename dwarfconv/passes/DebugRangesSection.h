#pragma once
// The range lists ".debug_ranges": the image's own section, or an empty one
// that enters the output only when the conversion gives it range lists and
// marks it to be emitted.
#include <cstdint>
#include <utility>
#include <vector>

#include "sections/ElfSection.h"

namespace dwc {

class DebugRangesSection : public ElfSection {
public:
    using ElfSection::ElfSection;
    // The section an image without ".debug_ranges" starts with.
    static std::unique_ptr<DebugRangesSection> empty(ImageBytes image);
    // The name a new section gets in the rebuilt section-name table.
    void setNameOffset(uint32_t offset) { mutableHeader().name = offset; }

    // (address, length) pairs of one address-range set.
    using Tuples = std::vector<std::pair<uint32_t, uint32_t>>;
    // One range list per set, for the unit at the same index of unitOffsets.
    void addUnitLists(std::vector<Tuples> sets, std::vector<uint32_t> unitOffsets);
    // The index of the set for the unit at inputOffset, or -1.
    int findUnitList(uint32_t inputOffset) const;
    // Appends list index to the section's bytes; its offset there, or -1.
    int64_t appendUnitList(int index);

private:
    std::vector<Tuples> unitLists_;
    std::vector<uint32_t> unitOffsets_;
    std::vector<uint8_t> appended_;  // the output once a list was appended
};

}  // namespace dwc
