#pragma once

#include <cstdint>

#include "base/QMXVeskaORV2.h"
#include "recorder/Configuration.h"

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

// data: the address of count bytes (in) or of the count bytes to send (out).
QMX_EXPORT uint32_t KTW_QynIn(uint32_t count, uint8_t* data);
QMX_EXPORT uint32_t KTW_QynOut(uint32_t count, uint64_t data);
QMX_EXPORT uint32_t KTW_VendorControlIn(uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                                        uint16_t length);
QMX_EXPORT uint32_t KTW_VendorControlOut(uint8_t request, uint16_t value, uint16_t index);

}  // extern "C"
