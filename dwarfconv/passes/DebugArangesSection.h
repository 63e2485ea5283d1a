#pragma once
// ".debug_aranges": its address-range sets give every unit a range list,
// and each set is re-pointed at its unit's new place once the units moved.
#include <cstdint>
#include <utility>
#include <vector>

#include "passes/DebugRangesSection.h"
#include "sections/ElfSection.h"

namespace dwc {

class DebugInfoSection;

// (address, length) pairs of one address-range set.
using ArangeTuples = std::vector<std::pair<uint32_t, uint32_t>>;

// The (address, length) tuples of one set's bytes, from the end of its
// 12-byte header on; the (0, 0) terminator and any other all-zero tuple are
// left out.
ArangeTuples readArangeTuples(const ByteCursor& set);

class DebugArangesSection : public ElfSection {
public:
    using ElfSection::ElfSection;

    // Hands every set's tuples and unit offset to ranges.
    void buildUnitRanges(DebugRangesSection& ranges);
    // Re-points each set at its unit's new offset.
    bool convert() override;
    void bind(DebugInfoSection* info) { info_ = info; }

private:
    // Calls visit with a cursor over each set of bytes, in order.
    template <typename Visit>
    static void eachSet(const ByteCursor& bytes, bool bigEndian, Visit&& visit);

    DebugInfoSection* info_ = nullptr;
};

}  // namespace dwc
