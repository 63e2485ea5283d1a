#pragma once

#include <cstdint>

#include "base/QMXVeskaORV2.h"
#include "recorder/CanMonitors.h"
#include "recorder/Configuration.h"
#include "recorder/ExTriggers.h"
#include "recorder/MonitorPoints.h"
#include "recorder/Performance.h"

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
using KtwQynTriggerOut = recorder::KtwQynTriggerOut;
using KtwQynCanMonitor = recorder::KtwQynCanMonitor;
using KtwQynCanEvent = recorder::KtwQynCanEvent;
using KtwQynPerfInfo = recorder::KtwQynPerfInfo;
using KtwQynPerfData = recorder::KtwQynPerfData;
using KtwQynMonitorEventSetting = recorder::KtwQynMonitorEventSetting;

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

QMX_EXPORT uint32_t KTWQYN_SetExTriggerIn(uint8_t input, uint8_t kind);
QMX_EXPORT uint32_t KTWQYN_GetExTriggerIn(uint8_t input, uint8_t* kind);
QMX_EXPORT uint32_t KTWQYN_ClrExTriggerIn(uint8_t input);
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

QMX_EXPORT uint32_t KTWQYN_SetMonitorEvent(uint8_t number, const KtwQynMonitorEventSetting* setting);
QMX_EXPORT uint32_t KTWQYN_GetMonitorEvent(uint8_t number, KtwQynMonitorEventSetting* setting);
QMX_EXPORT uint32_t KTWQYN_ClrMonitorEvent(uint8_t number);
QMX_EXPORT uint32_t KTWQYN_SetMonitorEventFactor(uint8_t channel, uint8_t value, uint8_t unused);
QMX_EXPORT uint32_t KTWQYN_GetMonitorEventFactor(uint8_t channel, uint8_t* value, uint8_t* second);
QMX_EXPORT uint32_t KTWQYN_ClrMonitorEventFactor(uint8_t channel);
QMX_EXPORT uint32_t KTWQYN_GetMonitorEventData(uint8_t channel, uint8_t unused, uint64_t* first, uint64_t* second);

// data: the address of count bytes (in) or of the count bytes to send (out).
QMX_EXPORT uint32_t KTW_QynIn(uint32_t count, uint8_t* data);
QMX_EXPORT uint32_t KTW_QynOut(uint32_t count, uint64_t data);
QMX_EXPORT uint32_t KTW_VendorControlIn(uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                                        uint16_t length);
QMX_EXPORT uint32_t KTW_VendorControlOut(uint8_t request, uint16_t value, uint16_t index);

}  // extern "C"
