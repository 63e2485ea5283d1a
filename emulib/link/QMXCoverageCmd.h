#pragma once

// Exported commands of code coverage and RAM monitoring. This version keeps
// them for hosts built against either library version; they accept any
// arguments, touch none of them and report success.

#include "base/QMXVeskaORV2.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
// Coverage mode: three words.
typedef struct {
    uint32_t word[3];
} QMXORV_CVM_DATA;
// Coverage blocks 0 to 3: enable flags (1 enabled), then base addresses.
typedef struct {
    uint32_t enable[4];
    uint32_t base[4];
} QMXORV_CVB_DATA;
// RAM-monitor settings of four blocks.
typedef struct {
    uint8_t bytes[256];
} QMX_RRMB_DATA;
#pragma pack(pop)
// Coverage block number 0 to 3.
typedef int32_t QMXORVENM_CV_BLKNO;
// RAM-monitor data request of four blocks: per block the range count (at
// most 512), then 1024 start offsets and 1024 end offsets (inclusive) inside
// the block's 1 KB.
typedef struct QMX_RRMD_DATA {
    struct {
        uint32_t count;
        uint32_t start[1024];
        uint32_t end[1024];
    } block[4];
} QMX_RRMD_DATA;
// RAM-monitor data result of four blocks: the ranges' bytes laid one after
// another, the second byte of each reply pair in the first 1 KB and the
// first byte in the second.
typedef struct QMX_RRMD_GET_DATA {
    uint8_t block[4][2048];
} QMX_RRMD_GET_DATA;

QMX_EXPORT uint32_t QMXORVCmd_SetCVM(const QMXORV_CVM_DATA* mode);
QMX_EXPORT uint32_t QMXORVCmd_GetCVM(QMXORV_CVM_DATA* mode);
QMX_EXPORT uint32_t QMXORVCmd_SetCVB(uint32_t mask, const QMXORV_CVB_DATA* blocks);
QMX_EXPORT uint32_t QMXORVCmd_GetCVB(QMXORV_CVB_DATA* blocks);
QMX_EXPORT uint32_t QMXORVCmd_GetCVD0(QMXORVENM_CV_BLKNO block, uint32_t first, uint32_t last, uint32_t* data);
QMX_EXPORT uint32_t QMXORVCmd_ClrCVD(void);
QMX_EXPORT uint32_t QMXDurraCmd_SetRRMB(uint32_t mask, QMX_RRMB_DATA* blocks);
QMX_EXPORT uint32_t QMXDurraCmd_GetRRMB(QMX_RRMB_DATA* blocks);
QMX_EXPORT uint32_t QMXDurraCmd_SetRRMI(uint32_t mask, void* items);
QMX_EXPORT uint32_t QMXDurraCmd_GetRRMD(uint32_t mask, const QMX_RRMD_DATA* request, QMX_RRMD_GET_DATA* result);
QMX_EXPORT uint32_t QMXDurraCmd_ClrRRML(void);

#ifdef __cplusplus
}
static_assert(sizeof(QMXORV_CVM_DATA) == 12);
static_assert(sizeof(QMXORV_CVB_DATA) == 32);
static_assert(sizeof(QMX_RRMB_DATA) == 256);
static_assert(sizeof(QMX_RRMD_DATA) == 32784);
static_assert(sizeof(QMX_RRMD_GET_DATA) == 8192);
#endif
