#pragma once
// Where the header of a unit that is written as it is names its abbreviation
// table: the offset follows the table when .debug_abbrev is written again.
#include <cstdint>

#include "dwarf/Abbrev.h"

namespace dwc {

struct AbbrevPointer {
    const AbbrevTable* table = nullptr;  // the first table that holds the offset; null when none does
    uint32_t offset = 0;                 // as the header gives it
    uint32_t at = 0;                     // where the header holds it, in the unit

    // The same place in the table once it is written again; the header's own
    // offset until then.
    uint32_t followed() const
    {
        return table->newOffset() < 0 ? offset : uint32_t(table->newOffset()) + (offset - table->inputOffset());
    }
};

}  // namespace dwc
