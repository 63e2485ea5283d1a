#pragma once

#include "mcu/McuRecords.h"

// The MCU definition and firmware control records of the first version's
// five MCU classes (0 to 4), from the class byte and the feature words of
// the MCU information record, given the records in place before. A class
// sets every field it does not name to 0, except that class 2 of variant 01
// without trace variant 01 keeps the trace fields (8 to 12, 17, 18) of the
// firmware control record; a class above 4 keeps both records whole.
namespace firstgen {

mcu::McuDefRecord McuDefOfClass(const mcu::InfoRecord& info, const mcu::McuDefRecord& previous);
mcu::FwCtrlRecord FwCtrlOfClass(const mcu::InfoRecord& info, const mcu::FwCtrlRecord& previous);

}  // namespace firstgen
