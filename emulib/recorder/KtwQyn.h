/*
 * Declares the C-linkage calls through which a host drives the recorder, largely as set, get and
 * clear calls per facility. The record types are aliases of the recorder namespace's own structs,
 * so host, exports and workers share one byte layout. A return of 1 does not prove that nothing
 * changed, because a change made with a warning gives it too; the code has to be fetched to tell
 * them apart. Monitor points need their function enabled in the configuration and a stopped target
 * before they can be set.
 */
#pragma once

#include <cstdint>

#include "base/QMXVeskaORV2.h"
#include "recorder/CanMonitors.h"
#include "recorder/Configuration.h"
#include "recorder/ExTriggers.h"
#include "recorder/MonitorPoints.h"
#include "recorder/Performance.h"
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
// 4 + 4 + 1025 * 2 = 2058. Without the one-byte packing, the four-byte alignment would round the
// size up to 2060 and shift the second entry of an array by two bytes.
static_assert(sizeof(KtwErrInfoEntry) == 2058);

using KtwQynConfiguration = recorder::KtwQynConfiguration;
using KtwQynTriggerOut = recorder::KtwQynTriggerOut;
using KtwQynCanMonitor = recorder::KtwQynCanMonitor;
using KtwQynCanEvent = recorder::KtwQynCanEvent;
using KtwQynPerfInfo = recorder::KtwQynPerfInfo;
using KtwQynPerfData = recorder::KtwQynPerfData;
using KtwQynMonitorEventSetting = recorder::KtwQynMonitorEventSetting;

using KtwQynPowerMonitor = recorder::KtwQynPowerMonitor;
using KtwQynPowerEvent = recorder::KtwQynPowerEvent;

extern "C" {

// Language 0 English, any other Japanese.
QMX_EXPORT uint32_t KTW_GetErrInfo(uint8_t language, uint32_t* kind, KtwErrInfoEntry* entries);

QMX_EXPORT uint32_t KTWQYN_SetQynSwitch(uint8_t value);
QMX_EXPORT uint32_t KTWQYN_GetQynSwitch(uint8_t* value);
QMX_EXPORT uint32_t KTWQYN_GetQynFunction(uint32_t* c1, uint32_t* c2, uint32_t* c3, uint32_t* c4);
// The functions bits of the kept configuration gate the monitor-point workers: with
// fn::kMonitorPoints clear, their set, get and clear calls answer kErrMonitorDisabled. The
// configuration therefore comes before the monitor events.
QMX_EXPORT uint32_t KTWQYN_SetQynConfiguration(const KtwQynConfiguration* configuration);
QMX_EXPORT uint32_t KTWQYN_GetQynConfiguration(KtwQynConfiguration* configuration);

QMX_EXPORT uint32_t KTWQYN_SetBreakEvent(uint64_t triggers, uint32_t reserved);
QMX_EXPORT uint32_t KTWQYN_GetBreakEvent(uint64_t* triggers, uint32_t* reserved);
QMX_EXPORT uint32_t KTWQYN_ClrBreakEvent(void);
QMX_EXPORT uint32_t KTWQYN_SetStopTraceEvent(uint64_t triggers, uint32_t reserved);
QMX_EXPORT uint32_t KTWQYN_GetStopTraceEvent(uint64_t* triggers, uint32_t* reserved);
QMX_EXPORT uint32_t KTWQYN_ClrStopTraceEvent(void);

QMX_EXPORT uint32_t KTWQYN_SetExTriggerIn(uint8_t input, uint8_t kind);
QMX_EXPORT uint32_t KTWQYN_GetExTriggerIn(uint8_t input, uint8_t* kind);
QMX_EXPORT uint32_t KTWQYN_ClrExTriggerIn(uint8_t input);
// The packed record is 1 + 2 + 8 + 4 = 15 bytes, which puts the 64-bit triggers field at offset 3.
// A host has to declare it with the same packing.
QMX_EXPORT uint32_t KTWQYN_SetExTriggerOut(uint8_t output, const KtwQynTriggerOut* record);
QMX_EXPORT uint32_t KTWQYN_GetExTriggerOut(uint8_t output, KtwQynTriggerOut* record);
QMX_EXPORT uint32_t KTWQYN_ClrExTriggerOut(uint8_t output);
QMX_EXPORT uint32_t KTWQYN_SetExTriggerOutLevel(uint8_t output, uint8_t level);
QMX_EXPORT uint32_t KTWQYN_GetExTriggerOutLevel(uint8_t output, uint8_t* level);

QMX_EXPORT uint32_t KTWQYN_SetCANMonitor(uint8_t channel, const KtwQynCanMonitor* monitor);
QMX_EXPORT uint32_t KTWQYN_GetCANMonitor(uint8_t channel, KtwQynCanMonitor* monitor);
QMX_EXPORT uint32_t KTWQYN_ClrCANMonitor(uint8_t channel);
QMX_EXPORT uint32_t KTWQYN_SetCANMonitorEvent(uint8_t channel, const KtwQynCanEvent* event);
QMX_EXPORT uint32_t KTWQYN_GetCANMonitorEvent(uint8_t channel, KtwQynCanEvent* event);
QMX_EXPORT uint32_t KTWQYN_ClrCANMonitorEvent(uint8_t channel);

QMX_EXPORT uint32_t KTWQYN_SetPerformanceInfo(uint8_t channel, const KtwQynPerfInfo* info);
QMX_EXPORT uint32_t KTWQYN_GetPerformanceInfo(uint8_t channel, KtwQynPerfInfo* info);
QMX_EXPORT uint32_t KTWQYN_ClrPerformanceInfo(uint8_t channel);
QMX_EXPORT uint32_t KTWQYN_GetPerformanceData(uint8_t channel, KtwQynPerfData* data);
QMX_EXPORT uint32_t KTWQYN_ClrPerformanceData(uint8_t channel);

// SetMonitorEventWorker removes the number's old point before it places the new break, so a
// failure after that leaves the number without a point. When only the work program fails, the new
// point stays set although a failure code is returned.
QMX_EXPORT uint32_t KTWQYN_SetMonitorEvent(uint8_t number, const KtwQynMonitorEventSetting* setting);
QMX_EXPORT uint32_t KTWQYN_GetMonitorEvent(uint8_t number, KtwQynMonitorEventSetting* setting);
QMX_EXPORT uint32_t KTWQYN_ClrMonitorEvent(uint8_t number);
// In the worker, channel c enables trigger 13 + c, so channel 2 enables trigger 15. Channels 0 to
// 5 are pulse triggers; channel 6 is a level trigger, and its factor is stored as 1 whatever value
// is passed.
QMX_EXPORT uint32_t KTWQYN_SetMonitorEventFactor(uint8_t channel, uint8_t value, uint8_t unused);
QMX_EXPORT uint32_t KTWQYN_GetMonitorEventFactor(uint8_t channel, uint8_t* value, uint8_t* second);
// Clearing a channel that is not set is an error (kErrChannelUnused), not a silent success.
QMX_EXPORT uint32_t KTWQYN_ClrMonitorEventFactor(uint8_t channel);
QMX_EXPORT uint32_t KTWQYN_GetMonitorEventData(uint8_t channel, uint8_t unused, uint64_t* first, uint64_t* second);

// The current measurement. The data range's outputs are set to 0 before
// anything is checked, so both pointers must be valid.
QMX_EXPORT uint32_t KTWQYN_SetPowerMonitor(const KtwQynPowerMonitor* monitor);
QMX_EXPORT uint32_t KTWQYN_GetPowerMonitor(KtwQynPowerMonitor* monitor);
QMX_EXPORT uint32_t KTWQYN_ClrPowerMonitor(void);
QMX_EXPORT uint32_t KTWQYN_SetPowerMonitorEvent(const KtwQynPowerEvent* event);
QMX_EXPORT uint32_t KTWQYN_GetPowerMonitorEvent(KtwQynPowerEvent* event);
QMX_EXPORT uint32_t KTWQYN_ClrPowerMonitorEvent(void);
// Since the outputs are zeroed first, a 0 in them can also come from a refused call; the return
// value tells the two apart.
QMX_EXPORT uint32_t KTWQYN_GetPowerMonitorDataRange(uint32_t* first, uint32_t* second);

// Sampling: a source is one bit of the source table; mode 0 queries by
// time in nanoseconds, 1 by sample number.
QMX_EXPORT uint32_t KTWQYN_SetSamplingSource(uint32_t mask);
QMX_EXPORT uint32_t KTWQYN_SetSaveFileName(const char* path);
QMX_EXPORT uint32_t KTWQYN_SaveFile(void);
QMX_EXPORT uint32_t KTWQYN_LoadSample(const char* path);
QMX_EXPORT uint32_t KTWQYN_UnLoadSample(void);
// The mode decides the unit of from and to: 5000 means 5000 ns in mode 0 and sample number 5000 in
// mode 1.
QMX_EXPORT uint32_t KTWQYN_GetSample(uint32_t source, uint32_t mode, uint64_t from, uint64_t to, uint8_t* buffer,
                                     uint32_t capacity, uint32_t* written, uint32_t* total, uint64_t* next);
// Takes the same source, mode and range as KTWQYN_GetSample, but no buffer. The size is 64 bits
// wide and that call's capacity 32, so a large range may have to be fetched in several calls.
QMX_EXPORT uint32_t KTWQYN_GetSampleDataSize(uint32_t source, uint32_t mode, uint64_t from, uint64_t to,
                                             uint64_t* size);
QMX_EXPORT uint32_t KTWQYN_GetAvailableTime(uint32_t source, uint64_t* first, uint64_t* last, uint64_t* count);
QMX_EXPORT uint32_t KTWQYN_GetSampleState(uint32_t* state, uint64_t* size, uint64_t* capacity);
// The calibration is signed, so negative values can be passed.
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
// The address travels as a 64-bit integer. A 32-bit host should convert through uintptr_t, so that
// 0x80001000 arrives as 0x0000000080001000 and is not sign-extended.
QMX_EXPORT uint32_t KTW_QynOut(uint32_t count, uint64_t data);
// The argument widths match the fields of a USB control request; the 16-bit length limits one
// transfer to 65535 bytes.
QMX_EXPORT uint32_t KTW_VendorControlIn(uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                                        uint16_t length);
// Without a buffer or length, value and index are the only payload a request can carry.
QMX_EXPORT uint32_t KTW_VendorControlOut(uint8_t request, uint16_t value, uint16_t index);

}  // extern "C"
