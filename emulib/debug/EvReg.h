#pragma once

#include <cstdint>

#include "debug/EvState.h"

// The event unit's register operations: single settings, the enables around
// a change during a run, the batch writes after a reset and before a run, the
// clears and the searches of run control.

// Register values of the encodings.
namespace ev {
// Operand entry control word.
uint32_t OpcControl(const OpcPart& part, uint32_t fpuKind);
// Combination code of a selector.
uint32_t CombCode(uint32_t selector);
// Pass counter control (0 when off).
uint32_t PassControl(const QMXORV_EVCNT_DATA& count);
inline constexpr uint32_t kOpcCtrlCleared = 0x102;
// The trigger output word after a setting: each selected output takes its
// bits from the request, the other keeps its own.
uint32_t TriggerWord(uint32_t kept, uint8_t flags, uint32_t given);
}  // namespace ev

uint32_t SetExecPcEv(uint32_t n, uint32_t address);
uint32_t SetOpeAccEv(uint32_t entry, const QMXORV_EV_DATA& record);
uint32_t SetEvCnt(const QMXORV_EVCNT_DATA& count);
// Flags 0x01 selector, 0x02 output bits 0-1, 0x04 output bits 2-3, each
// merged into the kept output word so the other output keeps its bits.
uint32_t SetTrgEv(uint8_t flags, const QMXORV_TRG_DATA& trigger);
uint32_t SetEvBreakData(const QMXORV_COMB_BRK& brk);
uint32_t SetEvTraceData(const QMXORV_COMB_TRC& trc);
uint32_t SetEvPerfData(uint32_t channel, const QMXORV_COMB_PERFTIME& perf);
uint32_t InitCombEvent(uint32_t selector);
uint32_t InitEveBrk();
// 0: the three enables are saved and cleared, the matches cleared; 1: the
// saved enables written back.
uint32_t SetEventEnable(int32_t on);
uint32_t SetRegEvEnable(uint32_t pre, uint32_t exec, uint32_t opc);
uint32_t SetEvPpcCntEvEnable(uint32_t execBits, uint32_t opcBits);
uint32_t SetBreakEvEnable(int32_t on);
uint32_t SetPreBreakEvEnable(int32_t on);
uint32_t SetEvPreBreakOn(const QMXORV_COMB_BRK& brk);
uint32_t SetOcdBrkRegData(uint8_t flags);
uint32_t EnableEvPreBrkPoint(uint32_t saved);
uint32_t DisableEvPreBrkPoint(int32_t* wasOn, uint32_t* saved);
uint32_t SearchEvPreBrkPoint(uint32_t address, int32_t* found);
uint32_t SearchExecPcEvNum(int32_t* found, uint32_t* n);
uint32_t GetEvExecPcCompInfo(uint32_t* value);
uint32_t GetEvOpcCompInfo(uint32_t* value);
uint32_t ClrBrkReg();
uint32_t ClrEvReg();
uint32_t SetEvRegDataAll();
uint32_t SetEvRegDataBeforeGo();

void InitMcuOrvData_Ev();
