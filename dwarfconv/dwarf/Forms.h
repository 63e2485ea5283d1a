#pragma once
// Attribute values walked by their forms only.
#include <cstdint>

#include "core/ByteCursor.h"

namespace dwc {

// Moves the cursor over one value of the form. A value that would leave the
// cursor's range moves it no further than it can read whole (a block whose
// length runs past stays just behind its length); a form without bytes of
// its own, or unknown, moves nothing.
void skipFormValue(ByteCursor& cursor, uint32_t form);

// Whether the form's value names a DIE of the same unit by its offset in
// the unit.
bool isUnitReferenceForm(uint32_t form);

}  // namespace dwc
