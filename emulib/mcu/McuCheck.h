#pragma once

#include <cstdint>
#include <vector>

#include "mcu/McuRecords.h"

// Field checks of the host records against the MCU address limit, and the
// working copy of the information record that is sent and kept.
namespace mcu {

bool AreaRecordValid(const AreaRecord& area, uint32_t limit);
bool InfoRecordValid(const InfoRecord& info, const AreaRecord& area, uint32_t limit);
// 0, 0x01000000 for a field out of range, or the external-trace refusal
// unless external trace is available.
uint32_t CheckDbgRecord(const DbgRecord& record, uint32_t mcuClass, bool externalTrace = false);

// The information record as the library uses it: a main clock of 0.0 becomes
// the series default, and the RAM enable and module-stop registers get their
// default entries for the series that have them.
InfoRecord WorkingInfoRecord(const InfoRecord& info);

// True when start .. start + size - 1 lies in the listed ranges (adjoining
// ranges count as one). An empty range is covered.
bool RangeCovered(uint32_t start, uint32_t size, const uint32_t* starts, const uint32_t* ends, uint32_t count);

}  // namespace mcu
