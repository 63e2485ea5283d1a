#pragma once
// The range lists ".debug_ranges": the image's own section, or an empty one
// that enters the output only when the conversion gives it range lists and
// marks it to be emitted. It gains one list for each unit that the
// .debug_info pass gives address ranges, and in the DSP pass drops or
// rebases the ranges of DSP sections.
#include <optional>
#include <utility>
#include <vector>

#include "sections/ElfSection.h"

namespace dwc {

// One address range [start, end).
using AddressRange = std::pair<uint32_t, uint32_t>;

class DebugRangesSection : public ElfSection {
public:
    using ElfSection::ElfSection;
    // The section an image without ".debug_ranges" starts with.
    static std::unique_ptr<DebugRangesSection> empty(ImageBytes image);
    // The name a new section gets in the rebuilt section-name table.
    void setNameOffset(uint32_t offset) { mutableHeader().name = offset; }

    // One range list per unit: its ranges and the .debug_info offset of the
    // unit they belong to.
    void addUnitList(uint32_t unitOffset, std::vector<AddressRange> ranges);
    // The first list added for the unit at unitOffset, if one was.
    std::optional<size_t> findUnitList(uint32_t unitOffset) const;
    // Appends list index to the section and returns the offset it begins at.
    uint32_t appendUnitList(size_t index);

    // Drops the ranges that start in DSP data and rebases those in DSP code
    // by the lowest code start, in the image's bytes; lists keep their size
    // and offset. Only for a section read from the image.
    bool write(const DspRanges& dataRanges, const DspRanges& codeRanges, bool isDspFile) override;
    // The offsets of the lists that the DSP rewrite changed, ascending.
    const std::vector<uint32_t>& dspListOffsets() const { return dspListOffsets_; }

    bool convert() override { return true; }

private:
    // A unit has a list or a few, each a few ranges: every list's ranges lie
    // one after the other, each list keeps where its own begin.
    struct UnitList {
        uint32_t unitOffset;
        uint32_t first;  // in ranges_; the next list's first is its end
    };
    std::vector<AddressRange> ranges_;
    std::vector<UnitList> lists_;
    // Lists that came in the order of their units, as .debug_aranges has
    // them, are searched as they lie; others through the lists by unit
    // offset, each unit's in the order they came, sorted when first searched
    // after a list came.
    bool inOrder_ = true;
    mutable std::vector<uint32_t> byUnit_;
    mutable bool sorted_ = false;
    std::vector<uint32_t> dspListOffsets_;
};

}  // namespace dwc
