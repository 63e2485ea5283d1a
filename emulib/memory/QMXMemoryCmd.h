#pragma once

// Host interface of the memory, flash and download commands: their records
// (packed to 1 byte, little-endian) and exported names.

#include <stddef.h>
#include <stdint.h>

#include "base/QMXVeskaORV2.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)

// Outcome of a compare of two ranges.
typedef struct {
    uint32_t different;
    uint8_t first[8];
    uint8_t second[8];
    uint32_t firstAddress;
    uint32_t secondAddress;
} QMX_COMPERR_DATA;

// Outcome of a search: notFound 1, or 0 with the address of the hit.
typedef struct {
    uint32_t notFound;
    uint32_t address;
} QMX_SEARCH_DATA;

// Per-area checksums a download close reports: codes 1 data flash, 2 user
// boot, 3 code flash, 16 + n external flash n.
typedef struct QMX_DWNP_CHKSUM_DATA {
    uint8_t count;
    uint8_t code[16];
    uint32_t result[16];
    uint32_t sum[16];
} QMX_DWNP_CHKSUM_DATA;

// The instruction at an address.
typedef struct {
    uint8_t length;
    uint32_t instClass;  // inst::kClass*: 0 none, 1 branch, 2 conditional branch, 3 call, 4 return, 5 break
    uint8_t call;
    uint8_t flowChange;
    uint8_t attr8;
    uint8_t attr9;
    uint8_t attr12;
    uint8_t attr13;
    uint8_t attr15;
    uint8_t destinationValid;
    uint32_t destination;
    uint16_t reserved;
} QMXORV_INST_DATA;

// Flash-override ranges: kept out of a download's flash clear.
typedef struct {
    uint32_t count;
    uint32_t start[16];
    uint32_t end[16];
} QMXORV_FOVR_DATA;

#pragma pack(pop)

typedef uint32_t QMXENM_MSEARCH_EQU;
typedef uint32_t QMXENM_MSEARCH_DIR;
typedef uint32_t QMXENM_MSEARCH_PATERN;
typedef uint32_t QMXORVENM_WTRTYPE;

// Instruction patterns: pattern, mask, length, attributes, displacement
// mask, sign shift, right shift, 0.
QMX_EXPORT_DATA extern const uint32_t tblORV_INST_CMD[596][8];
// Pointer-sized objects the host may look up; they hold null.
QMX_EXPORT_DATA extern void* g_UserRomCacheTop;
QMX_EXPORT_DATA extern void* g_DataRomCacheTop;
QMX_EXPORT_DATA extern void* g_UserBootRomCacheTop;

QMX_EXPORT uint32_t QMXMCUCmd_CDUMP(uint32_t start, uint32_t end, uint8_t* buffer);
QMX_EXPORT uint32_t QMXMCUCmd_CWRITE(uint32_t start, uint32_t end, QMXENM_VERIFY_SET verify, const uint8_t* data,
                                     QMX_VERIFYERR_DATA* verifyRecord);
QMX_EXPORT uint32_t QMXMCUCmd_MOVE(uint32_t sourceStart, uint32_t sourceEnd, uint32_t destination,
                                   QMXENM_VERIFY_SET verify, QMXENM_MACCESS_SIZE size,
                                   QMX_VERIFYERR_DATA* verifyRecord);
QMX_EXPORT uint32_t QMXMCUCmd_MCMP(uint32_t start, uint32_t end, uint32_t secondStart, QMXENM_MACCESS_SIZE size,
                                   uint32_t compareLength, QMX_COMPERR_DATA* result);
QMX_EXPORT uint32_t QMXMCUCmd_MSER(uint32_t start, uint32_t end, QMXENM_MSEARCH_EQU equ, QMXENM_MSEARCH_DIR dir,
                                   QMXENM_MSEARCH_PATERN kind, QMXENM_MACCESS_SIZE size, uint32_t patternLength,
                                   const uint8_t* pattern, const uint8_t* mask, QMX_SEARCH_DATA* result);

QMX_EXPORT uint32_t QMXMCUCmd_DWNP_OPEN(void);
QMX_EXPORT uint32_t QMXDurraCmd_DWNP_CLOSE(QMX_DWNP_CHKSUM_DATA* record);
QMX_EXPORT uint32_t QMXORVCmd_WTRLOAD(QMXORVENM_WTRTYPE type, uint32_t size, const uint8_t* image);
QMX_EXPORT uint32_t QMXORVCmd_GetWTRVER(QMXORVENM_WTRTYPE type, char* text);
QMX_EXPORT uint32_t QMXORVCmd_SetFOVR(const QMXORV_FOVR_DATA* record);
QMX_EXPORT uint32_t QMXORVCmd_GetFOVR(QMXORV_FOVR_DATA* record);
QMX_EXPORT uint32_t QMXCmd_SetFCLR(const uint8_t* list);
QMX_EXPORT uint32_t QMXCmd_GetFCLR(uint8_t* list);

QMX_EXPORT uint32_t QMXORVCmd_INSTCODE(uint32_t address, QMXORV_INST_DATA* record);

#ifdef __cplusplus
}

static_assert(sizeof(QMX_COMPERR_DATA) == 28);
static_assert(sizeof(QMX_SEARCH_DATA) == 8);
static_assert(sizeof(QMX_DWNP_CHKSUM_DATA) == 145);
static_assert(offsetof(QMX_DWNP_CHKSUM_DATA, sum) == 81);
static_assert(sizeof(QMXORV_INST_DATA) == 19);
static_assert(sizeof(QMXORV_FOVR_DATA) == 132);
static_assert(offsetof(QMXORV_INST_DATA, destination) == 13);
#endif
