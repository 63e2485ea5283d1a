#pragma once

// Host records and exported commands of the trace: the trace mode, the
// watermark, the cycle range and the decoded records. Packed little-endian.

#include "base/QMXVeskaORV2.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)

// Word 0 mode (bits 31-24 the mode number), 1 and 2 option words, 3 register
// word, 4-5 checked range, 6-7 trace range, 8 trace-memory size code.
typedef struct QMXORV_RM_DATA {
    uint32_t word[9];
} QMXORV_RM_DATA;

// First and last cycle; 0xFFFFFFFF as last: nothing recorded.
typedef struct QMXORV_RCY_DATA {
    uint32_t first;
    uint32_t last;
} QMXORV_RCY_DATA;

typedef struct QMXORV_RD_DATA {
    uint32_t word[8];
    uint8_t type;
} QMXORV_RD_DATA;

#pragma pack(pop)

// Trace stop request: 0, 1 or 3.
typedef uint32_t QMXENM_TRSTP;

QMX_EXPORT uint32_t QMXORVCmd_SetRM(const QMXORV_RM_DATA* rm);
QMX_EXPORT uint32_t QMXORVCmd_GetRM(QMXORV_RM_DATA* rm);
QMX_EXPORT uint32_t QMXORVCmd_SetTRSTP(QMXENM_TRSTP trstp);
QMX_EXPORT uint32_t QMXORVCmd_SetWM(int32_t on, uint32_t value);
QMX_EXPORT uint32_t QMXORVCmd_GetWM(int32_t* on, uint32_t* value);
QMX_EXPORT uint32_t QMXORVCmd_GetRCY(QMXORV_RCY_DATA* rcy);
QMX_EXPORT uint32_t QMXORVCmd_GetRD(uint32_t start, uint32_t end, uint32_t* info, QMXORV_RD_DATA* rd);
QMX_EXPORT uint32_t QMXCmd_ClrRD(void);
QMX_EXPORT uint32_t QMXCmd_GetRD2_SPL(uint32_t firstBlock, uint32_t lastBlock, uint16_t* out);

#ifdef __cplusplus
}

static_assert(sizeof(QMXORV_RM_DATA) == 36);
static_assert(sizeof(QMXORV_RCY_DATA) == 8);
static_assert(sizeof(QMXORV_RD_DATA) == 33);
#endif
