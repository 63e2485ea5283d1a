#pragma once
// The values of units that the converter keeps as they are (DWARF 5): every
// form of DWARF 2 to 5 and GNU's, stepped over by its size, so that the few
// values that point out of such a unit can be found.
#include <cstdint>
#include <optional>

#include "core/ByteCursor.h"

namespace dwc {

// Reads the form codes of DW_FORM_indirect up to the form of the value;
// none when they are cut off.
std::optional<uint32_t> resolveIndirectForm(ByteCursor& cursor, uint32_t form);
// Moves the cursor over one value of the form (not DW_FORM_indirect); false
// for a form it does not know or a value that is not all there. Section
// offsets are 4 bytes (32-bit DWARF).
bool skipKeptFormValue(ByteCursor& cursor, uint32_t form, uint8_t addressSize);

}  // namespace dwc
