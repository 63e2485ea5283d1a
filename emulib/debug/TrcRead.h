#pragma once

#include <cstdint>

#include "debug/TraceRecords.h"

// Reading the target's trace buffer once per run into a host copy, counting
// its cycles and handing out decoded records; the raw blocks of the
// emulator's trace memory.
namespace trc {
inline constexpr uint32_t kErrRunning = 0x01030702, kErrNoData = 0x01030703;
inline constexpr uint32_t kNoCycle = 0xFFFFFFFF;
}  // namespace trc

uint32_t DO_GetORVRCY(QMXORV_RCY_DATA* rcy);
uint32_t DO_GetORVRD(uint32_t start, uint32_t end, uint32_t* info, QMXORV_RD_DATA* rd);
uint32_t DO_ClrRD();
uint32_t DO_GetRD2_SPL(uint32_t first, uint32_t last, uint16_t* out);

// The buffer read: `words` window words in recording order into dst.
uint32_t GetAllTrcBuffDataTrbf(uint32_t* dst, uint32_t words);
// Forgets the host copy and clears the target's buffer (before runs, after resets).
uint32_t ClrTrcMemData();
void DeleteTrcDataInram();
// Clears the target's class-3 trace buffer.
uint32_t ClrTrcOcdMemCls3();
// The cached cycle record and whether it is valid.
uint32_t GetSetRcyFlg(QMXORV_RCY_DATA* rcy);
uint32_t GetTrcOffSwFlg();
// Set by the host's clear, cleared by the trace preparation of go-type runs.
uint32_t GetTraceDataClrFlg();
void SetTraceDataClrFlg();
void ClrTraceDataClrFlg();
// 16-bit slots per raw emulator block, and whether blocks come packed.
uint32_t GetRdBufSizeTraceBlock();
bool TraceBlocksPacked();
// The last 2 KB block of the emulator's trace memory.
uint32_t getBlockEnd();
// Trace information word: option word 2 with the mode word's bit 0 at bit 16.
uint32_t getTraceInfo();

void InitQmxIfOrvData_Trd();
void InitQmxCmdOrvData_Trd();
