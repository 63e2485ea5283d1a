#pragma once

#include <cstdint>

#include "base/QMXVeskaORV2.h"
#include "recorder/Configuration.h"
#include "recorder/PowerMonitor.h"

// The exported interface of the facility recorder. Every export returns 0
// for success and 1 for a failure or a warning; KTW_GetErrInfo then gives
// the code and its text.

#pragma pack(push, 1)
struct KtwErrInfoEntry {
    uint32_t value;
    uint32_t code;
    char16_t text[1025];
};
#pragma pack(pop)
static_assert(sizeof(KtwErrInfoEntry) == 2058);

using KtwQynConfiguration = recorder::KtwQynConfiguration;
using KtwQynPowerMonitor = recorder::KtwQynPowerMonitor;
using KtwQynPowerEvent = recorder::KtwQynPowerEvent;

extern "C" {

// Language 0 English, any other Japanese.
QMX_EXPORT uint32_t KTW_GetErrInfo(uint8_t language, uint32_t* kind, KtwErrInfoEntry* entries);

QMX_EXPORT uint32_t KTWQYN_SetQynSwitch(uint8_t value);
QMX_EXPORT uint32_t KTWQYN_GetQynSwitch(uint8_t* value);
QMX_EXPORT uint32_t KTWQYN_GetQynFunction(uint32_t* c1, uint32_t* c2, uint32_t* c3, uint32_t* c4);
QMX_EXPORT uint32_t KTWQYN_SetQynConfiguration(const KtwQynConfiguration* configuration);
QMX_EXPORT uint32_t KTWQYN_GetQynConfiguration(KtwQynConfiguration* configuration);

QMX_EXPORT uint32_t KTWQYN_SetBreakEvent(uint64_t triggers, uint32_t reserved);
QMX_EXPORT uint32_t KTWQYN_GetBreakEvent(uint64_t* triggers, uint32_t* reserved);
QMX_EXPORT uint32_t KTWQYN_ClrBreakEvent(void);
QMX_EXPORT uint32_t KTWQYN_SetStopTraceEvent(uint64_t triggers, uint32_t reserved);
QMX_EXPORT uint32_t KTWQYN_GetStopTraceEvent(uint64_t* triggers, uint32_t* reserved);
QMX_EXPORT uint32_t KTWQYN_ClrStopTraceEvent(void);

// The current measurement. The data range's outputs are set to 0 before
// anything is checked, so both pointers must be valid.
QMX_EXPORT uint32_t KTWQYN_SetPowerMonitor(const KtwQynPowerMonitor* monitor);
QMX_EXPORT uint32_t KTWQYN_GetPowerMonitor(KtwQynPowerMonitor* monitor);
QMX_EXPORT uint32_t KTWQYN_ClrPowerMonitor(void);
QMX_EXPORT uint32_t KTWQYN_SetPowerMonitorEvent(const KtwQynPowerEvent* event);
QMX_EXPORT uint32_t KTWQYN_GetPowerMonitorEvent(KtwQynPowerEvent* event);
QMX_EXPORT uint32_t KTWQYN_ClrPowerMonitorEvent(void);
QMX_EXPORT uint32_t KTWQYN_GetPowerMonitorDataRange(uint32_t* first, uint32_t* second);

// Sampling: a source is one bit of the source table; mode 0 queries by
// time in nanoseconds, 1 by sample number.
QMX_EXPORT uint32_t KTWQYN_SetSamplingSource(uint32_t mask);
QMX_EXPORT uint32_t KTWQYN_SetSaveFileName(const char* path);
QMX_EXPORT uint32_t KTWQYN_SaveFile(void);
QMX_EXPORT uint32_t KTWQYN_LoadSample(const char* path);
QMX_EXPORT uint32_t KTWQYN_UnLoadSample(void);
QMX_EXPORT uint32_t KTWQYN_GetSample(uint32_t source, uint32_t mode, uint64_t from, uint64_t to, uint8_t* buffer,
                                     uint32_t capacity, uint32_t* written, uint32_t* total, uint64_t* next);
QMX_EXPORT uint32_t KTWQYN_GetSampleDataSize(uint32_t source, uint32_t mode, uint64_t from, uint64_t to,
                                             uint64_t* size);
QMX_EXPORT uint32_t KTWQYN_GetAvailableTime(uint32_t source, uint64_t* first, uint64_t* last, uint64_t* count);
QMX_EXPORT uint32_t KTWQYN_GetSampleState(uint32_t* state, uint64_t* size, uint64_t* capacity);
QMX_EXPORT uint32_t KTWQYN_SetClkCalibration(uint32_t source, int64_t calibration);
QMX_EXPORT uint32_t KTWQYN_AddRaw(const char* rawPath, const char* recordPath);
// Real-time sampling is not offered: these take their arguments and do
// nothing; the first writes 0 to both counts.
QMX_EXPORT uint32_t KTWQYN_GetSampleRealTime(uint32_t a, uint32_t b, void* data, uint64_t c, uint64_t d,
                                             uint32_t* first, uint32_t* second);
QMX_EXPORT uint32_t KTWQYN_SetRealTimeBufferSize(uint32_t size);
QMX_EXPORT uint32_t KTWQYN_SetRealTimeSamplingType(uint32_t type);
QMX_EXPORT uint32_t KTWQYN_StopSample(void);
QMX_EXPORT uint32_t KTWQYN_RestartSample(void);

// data: the address of count bytes (in) or of the count bytes to send (out).
QMX_EXPORT uint32_t KTW_QynIn(uint32_t count, uint8_t* data);
QMX_EXPORT uint32_t KTW_QynOut(uint32_t count, uint64_t data);
QMX_EXPORT uint32_t KTW_VendorControlIn(uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                                        uint16_t length);
QMX_EXPORT uint32_t KTW_VendorControlOut(uint8_t request, uint16_t value, uint16_t index);

}  // extern "C"
