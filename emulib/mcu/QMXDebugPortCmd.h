#pragma once

// Exported commands of the JTAG clock, the raw scans, the emulator-internal
// scan requests and scan-access registers, the debug data channel between
// host and target program, the flash block erase, and the target work
// programs.

#include "base/QMXVeskaORV2.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
// A channel read: mode (1) and byte count (at most 256); the bytes go to a
// separate buffer.
typedef struct {
    uint32_t mode;
    uint32_t count;
} QMXORV_C2E_DATA;
// A channel write: mode (1), byte count (at most 256) and the bytes.
typedef struct {
    uint32_t mode;
    uint32_t count;
    const uint8_t* data;
} QMXORV_E2C_DATA;
#pragma pack(pop)

QMX_EXPORT uint32_t QMXDurraCmd_SetJTAGCLK(uint8_t code);
QMX_EXPORT uint32_t QMXDurraCmd_GetJTAGCLK(uint8_t* code);
QMX_EXPORT uint32_t QMXORVCmd_IR(uint32_t bits, uint8_t* data);
QMX_EXPORT uint32_t QMXORVCmd_DR(uint32_t bits, uint8_t* data, uint32_t unused);
QMX_EXPORT uint32_t QMXORVCmd_GetDR(uint32_t bits, uint8_t* data, uint32_t unused);
QMX_EXPORT uint32_t QMXORVCmd_SEMC(uint8_t count, const uint32_t* words);
QMX_EXPORT uint32_t QMXORVCmd_MAST(void);
QMX_EXPORT uint32_t QMXORVCmd_GEMD(uint32_t* value);
QMX_EXPORT uint32_t QMXORVCmd_SEMP(uint32_t value);
QMX_EXPORT uint32_t QMXORVCmd_SetSAR(uint8_t number, QMXENM_MACCESS_SIZE size, uint32_t value);
QMX_EXPORT uint32_t QMXORVCmd_GetSAR(uint8_t number, QMXENM_MACCESS_SIZE size, uint32_t* value);
QMX_EXPORT uint32_t QMXORVCmd_FBER(void);
QMX_EXPORT uint32_t QMXORVCmd_FCCLR(void);
QMX_EXPORT uint32_t QMXORVCmd_GetC2E(const QMXORV_C2E_DATA* request, uint8_t* bytes);
QMX_EXPORT uint32_t QMXORVCmd_SetE2C(const QMXORV_E2C_DATA* request);
QMX_EXPORT uint32_t QMXORVCmd_ClrC2EE2C(void);

QMX_EXPORT uint32_t QMXMCUCmd_SetSRM(const QMX_SRM_DATA* settings);
QMX_EXPORT uint32_t QMXMCUCmd_GetSRM(QMX_SRM_DATA* settings);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(QMXORV_C2E_DATA) == 8);
static_assert(sizeof(QMXORV_E2C_DATA) == 8 + sizeof(void*));
#endif
