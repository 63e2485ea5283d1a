#pragma once

#include "mcu/McuRecords.h"

// The MCU definition and firmware control records of the first version's
// five MCU classes (0 to 4), from the class byte and the feature words of
// the MCU information record. Each set starts from a fresh record, so no
// value of a previous MCU survives; a class above 4 gives the records of no
// class (every field 0 but the address limit).
namespace firstgen {

mcu::McuDefRecord McuDefOfClass(const mcu::InfoRecord& info);
mcu::FwCtrlRecord FwCtrlOfClass(const mcu::InfoRecord& info);

}  // namespace firstgen
