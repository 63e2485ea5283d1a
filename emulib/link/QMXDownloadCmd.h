#pragma once

// Host interface of the firmware, monitor and FPGA downloads and the
// firmware update, and the S-record block list of the update.

#include <stdint.h>

#include "base/QMXVeskaORV2.h"

#ifdef __cplusplus
extern "C" {
#endif

// One block of the firmware file: an emulator address, a length and that
// many bytes (owned by the list).
typedef struct CSRecordBlock_Veska {
    struct CSRecordBlock_Veska* next;
    uint32_t address;
    uint32_t length;
    uint8_t* data;
} CSRecordBlock_Veska;

// The blocks of the firmware file in file order; empty outside an update.
typedef struct {
    CSRecordBlock_Veska* head;
    CSRecordBlock_Veska* tail;
} CSRecord_Veska;

QMX_EXPORT_DATA extern CSRecord_Veska m_CSrecord_Veska;

QMX_EXPORT uint32_t QMXDurraCmd_MONP_OPEN(int32_t unused);
QMX_EXPORT uint32_t QMXDurraCmd_MONP_SEND(uint32_t address, int32_t length, const uint8_t* data);
QMX_EXPORT uint32_t QMXDurraCmd_MONP_CLOSE(void);
QMX_EXPORT uint32_t QMXDurraCmd_MONPYWJ_OPEN(int32_t unused);
QMX_EXPORT uint32_t QMXDurraCmd_MONPYWJ_SEND(uint32_t address, int32_t length, const uint8_t* data);
QMX_EXPORT uint32_t QMXDurraCmd_MONPYWJ_CLOSE(void);
QMX_EXPORT uint32_t QMXDurraCmd_DCNF_OPEN(uint32_t totalLength, uint16_t parameter);
QMX_EXPORT uint32_t QMXDurraCmd_DCNF_SEND(uint32_t length, const uint8_t* data);
QMX_EXPORT uint32_t QMXDurraCmd_DCNF_CLOSE(void);
// Updates the emulator firmware from the file an INI pair names; `updated`
// is 1 when it was written.
QMX_EXPORT uint32_t QMXVeskaCmd_BfwEmlUpdate(const char* iniPath, int32_t* updated);
// Serves the older emulators only: does nothing here.
QMX_EXPORT uint32_t QMXDurraCmd_BfwEmlUpdate(const char* iniPath, int32_t* updated);

#ifdef __cplusplus
}
#endif
