/*
 * Lays out the byte-exact records that a host exchanges with the exported set, get and clear
 * commands, each of which returns a 32-bit result. One-byte packing removes all padding, so a
 * field's offset is simply the sum of the sizes before it. Two-element arrays in the counter
 * records are indexed by counter number. The size checks at the end stop a C++ build when a change
 * alters a record's length.
 */
#pragma once

// Host records and exported commands of the events, the event combinations,
// the trigger outputs and the performance counters. Packed little-endian
// records; their offsets are part of the host interface.

#include "base/QMXVeskaORV2.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)

// Event numbers: 0 to 7 execution-address events, 16 to 19 operand-access events.
typedef int32_t QMXORV_EV;

typedef struct {
    uint32_t dwAddr;
} QMXORV_EV_ADDR;

// Because of the single kind byte, dwOpcAddr1 lies at offset 5 and dwOpcExt at 25, so the 32-bit
// fields after it are not naturally aligned.
typedef struct {
    uint32_t dwAddr;
    uint8_t byOpcKind;  // 1 range, 2 single address
    uint32_t dwOpcAddr1;
    uint32_t dwOpcAddr2;
    uint32_t dwOpcData1;
    uint32_t dwOpcData2;
    uint8_t byOpcAccess;
    uint8_t byOpcSize;
    uint8_t byOpcAddrCond;
    uint8_t byOpcDataCond;
    uint32_t dwOpcExt;
} QMXORV_EV_DATA;

typedef struct {
    uint32_t dwEnable;  // 1 on
    QMXORV_EV eEvNo;
    uint32_t dwCount;  // 1 to 256
} QMXORV_EVCNT_DATA;

// The leading byte belongs to the layout: it puts dwTrgEvSel at offset 1 and dwTrgOutCtrl at 5.
typedef struct {
    uint8_t reserved;
    uint32_t dwTrgEvSel;
    uint32_t dwTrgOutCtrl;  // bits 0-1 first output, bits 2-3 second
} QMXORV_TRG_DATA;

// dwPreExecEv has one bit per event number, so event 3 is 0x8.
typedef struct {
    uint32_t dwPreExecEv;
    uint32_t dwExecEv;
    uint32_t dwOpcEv;
} QMXORV_COMB_BRK;

typedef struct {
    uint32_t dwExecEv1;
    uint32_t dwExecEv2;
    uint32_t dwOpcEv1;
    uint32_t dwOpcEv2;
    uint32_t dwOpcEv3;
} QMXORV_COMB_TRC;

typedef struct {
    uint32_t dwExecEv1[2];
    uint32_t dwExecEv2[2];
    uint32_t dwOpcEv1[2];
    uint32_t dwOpcEv2[2];
} QMXORV_COMB_PERFTIME;

// 0: the performance counters are not available to event combinations, 1 they are.
typedef uint32_t QMXORV_EVCOMBI_PPC_USR_CTRL;

// The mode is shared by both counters. In mode 1 the two entries of each array must be equal, or
// ppc::ChkCtrl refuses the record.
typedef struct {
    uint32_t mode;
    uint32_t item[2];
    uint32_t clearBeforeRun[2];
    uint32_t option[2];
    uint32_t runEnable[2];
} QMXORV_PPCCTRL_DATA;

typedef struct {
    uint32_t overflow[2];
    uint32_t count[2];
} QMXORV_MPD_DATA;

#pragma pack(pop)

QMX_EXPORT uint32_t QMXORVCmd_SetEV(QMXORV_EV event, QMXORV_EV_DATA* record);
QMX_EXPORT uint32_t QMXORVCmd_GetEV(QMXORV_EV event, QMXORV_EV_DATA* record);
QMX_EXPORT uint32_t QMXORVCmd_SetEVCNT(QMXORV_EVCNT_DATA* record);
QMX_EXPORT uint32_t QMXORVCmd_GetEVCNT(QMXORV_EVCNT_DATA* record);
QMX_EXPORT uint32_t QMXORVCmd_SetCOMB(uint8_t flags, uint32_t selector, QMXORV_COMB_BRK* brk, QMXORV_COMB_TRC* trc,
                                      QMXORV_COMB_PERFTIME* perf, QMXORV_EVCOMBI_PPC_USR_CTRL user);
QMX_EXPORT uint32_t QMXORVCmd_GetCOMB(uint32_t* selector, QMXORV_COMB_BRK* brk, QMXORV_COMB_TRC* trc,
                                      QMXORV_COMB_PERFTIME* perf, QMXORV_EVCOMBI_PPC_USR_CTRL* user);
QMX_EXPORT uint32_t QMXORVCmd_SetEVTRG(uint8_t flags, QMXORV_TRG_DATA record);
QMX_EXPORT uint32_t QMXORVCmd_GetEVTRG(QMXORV_TRG_DATA* record);
QMX_EXPORT uint32_t QMXMCUCmd_SetRSST(void);
QMX_EXPORT uint32_t QMXMCUCmd_SetRSEN(void);

QMX_EXPORT uint32_t QMXORVCmd_SetPPCCTRL(uint32_t mask, const QMXORV_PPCCTRL_DATA* ctrl);
QMX_EXPORT uint32_t QMXORVCmd_GetPPCCTRL(QMXORV_PPCCTRL_DATA* ctrl);
QMX_EXPORT uint32_t QMXORVCmd_SetPPCEVCNT(uint32_t events);
QMX_EXPORT uint32_t QMXORVCmd_GetPPCEVCNT(uint32_t* events);
QMX_EXPORT uint32_t QMXORVCmd_GetPPCD(uint32_t mask, QMXORV_MPD_DATA* data);
QMX_EXPORT uint32_t QMXORVCmd_ClrPPCD(uint32_t mask);

#ifdef __cplusplus
}

// 4 + 1 + 16 + 4 + 4 = 29. These checks see sizes alone, so swapping two fields of equal width
// would still compile and break the host.
static_assert(sizeof(QMXORV_EV_DATA) == 29);
static_assert(sizeof(QMXORV_EVCNT_DATA) == 12);
static_assert(sizeof(QMXORV_TRG_DATA) == 9);
static_assert(sizeof(QMXORV_COMB_BRK) == 12);
static_assert(sizeof(QMXORV_COMB_TRC) == 20);
static_assert(sizeof(QMXORV_COMB_PERFTIME) == 32);
static_assert(sizeof(QMXORV_PPCCTRL_DATA) == 36);
static_assert(sizeof(QMXORV_MPD_DATA) == 16);
#endif
