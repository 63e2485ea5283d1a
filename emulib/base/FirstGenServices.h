#pragma once

// What the first-version library's forms of the shared operations call in
// the first-generation features. Only the first-version target defines these;
// the shared code reaches them from `if constexpr (qmx::kFirstVersion)`
// branches, so the current library references none of them.

#include <cstddef>
#include <cstdint>

#include "base/FirstGenFlashServices.h"
#include "base/FirstGenMemServices.h"
#include "base/FirstGenRunServices.h"

struct QMXORV_RM_DATA;
struct QMXORV_RD_DATA;
struct QMXORV_RCY_DATA;

extern "C" {
// First-version exports.
uint32_t QMXDurraCmd_BfwEmlUpdate(const char* iniPath, int32_t* updated);
uint32_t QMXORVCmd_SetFMCD(const void* flashMemoryControl);
uint32_t QMXMCUCmd_SetSSST();
uint32_t QMXMCUCmd_SetSSEN();
}

namespace firstgen {

// Monitor download, firmware update and emulator information. The download
// kinds are those of the link layer's monitor downloads; the seed is read
// before the monitor program is loaded, the open's result decides whether
// the close may write the checksum word.
void MonpSumSeed(uint32_t kind, uint16_t emulatorType);
void MonpSumOpened(uint32_t kind, uint32_t result);
uint32_t MonpSumSend(uint32_t kind, uint32_t address, uint32_t length, const uint8_t* data);
uint32_t MonpSumClose(uint32_t kind);
uint32_t monpAllSend_Noxa(uint32_t address, uint32_t length, const uint8_t* data);
uint32_t monpAllClose_Noxa();
// The older emulators' firmware update from the update INI file.
uint32_t BfwEmlUpdate_NoxaDurra(const char* iniPath, int32_t* updated);
float ConvVbusVal(uint16_t raw, uint16_t emulatorType);
float ConvUvccVal(uint16_t raw, uint16_t emulatorType);
uint32_t DO_EXPWR(uint8_t enable, uint8_t value);

// MCU records and status.
void SetMcuDefData();
void SetFwCtrlData();
uint32_t StopDurraTrc(uint8_t emulatorStatus, int32_t* stopped);

// Trace, coverage and RAM monitor.
// 1 when the mode just set moves trace from the target's buffer into the
// Durra's memory; the debug module is then reset and the debug set-up
// rebuilt (`ResetForTraceMemory`).
int32_t checkTrcModeInramToExtram();
uint32_t ResetForTraceMemory();
// The register set-up of a run's trace after the mode words: the Durra's
// trace memory, the on-chip registers of a stopped target, and the dummy
// packet the next count and read-out then expect at the start of the data.
uint32_t SetTraceForRun();
// Forgets that the trace data start with the dummy packet.
void ClrDummyPktArmed();
uint32_t setTraceModeData(uint32_t mode, uint32_t* bits);
uint32_t chkORVCls2RMArg(const QMXORV_RM_DATA* record);
// The trace mode export's class-2 path: an MCU whose firmware control
// record marks class-2 trace, or one without performance counters.
bool TraceClass2();
uint32_t DO_SetORVCls2RM(const QMXORV_RM_DATA* record);
uint32_t DO_SetORVTRSTP(int32_t stopValue, int32_t dummy);
uint32_t setTrRst();
uint32_t setTrStp(uint32_t stop);
uint32_t SetTrcCls2OcdData();
uint32_t ClrTrcOcdMemCls2();
uint32_t ClrTOIBit();
uint32_t GetAllTrcBuffDataTrbf(uint32_t* destination, uint32_t words);
uint32_t getORVCls3RD(uint32_t start, uint32_t end, QMXORV_RD_DATA* records);
uint32_t clrORVCls3RD();
uint32_t getTraceCycle(QMXORV_RCY_DATA* cycles);
// A class-2 MCU's on-chip buffer: its cycle count from the buffer pointer
// once recording is stopped, the words of its copy, and the records of
// cycles start to end of that copy.
uint32_t getTraceCycleTrbfCls2(bool wrapped, QMXORV_RCY_DATA* cycles);
uint32_t Cls2CopyWords();
uint32_t getORVCls2RD(const uint32_t* copy, size_t words, uint32_t start, uint32_t end, QMXORV_RD_DATA* records);

}  // namespace firstgen
