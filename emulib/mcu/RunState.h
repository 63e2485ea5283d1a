#pragma once

#include <cstdint>

// What run control believes about the target, kept so that every export can
// consult it without emulator traffic.
namespace run {
// Kinds of run command.
inline constexpr uint32_t kGo = 0, kGoBreak = 1, kGoBreak2 = 2, kGoToAddr = 3, kGoToAddrStop = 4;
inline constexpr uint32_t kStep = 5, kStepOver = 6, kGoBreakStepped = 8, kGoToAddrStepped = 9;

// The break-mode word of one run: only a run with breaks uses the host's
// break mode (bits 0 to 2).
constexpr uint32_t MakeBreakMode(uint32_t kind, uint32_t hostMode) { return kind == kGoBreak ? hostMode & 7 : 0; }
// The two kinds of a run with breaks.
constexpr bool IsBreakRun(uint32_t kind) { return kind == kGoBreak || kind == kGoBreak2; }
}  // namespace run

uint32_t GetMcuRunState();
void SetMcuRunState(uint32_t running);
uint32_t GetMcuRunCmd();
void SetMcuRunCmd(uint32_t kind);
// 1 while an instruction step has not finished.
uint32_t GetStepRunState();
void SetStepRunState(uint32_t state);
// The execution-address event borrowed by a go-to-address run.
void GetGpbPcEv(uint32_t* event, uint32_t* address);
void SetGpbPcEv(uint32_t event, uint32_t address);
// Internal ROM disabled in the current processor mode, and whether that must
// be read again.
uint32_t GetPmodeInRomDisFlg();
void SetPmodeInRomDisFlg(uint32_t flag);
uint32_t GetReadPmodeInRomDisRegFlg();
void SetReadPmodeInRomDisRegFlg(uint32_t flag);
// The single-step start state and its step-continue flag: only the first
// version offers them; the current one always reads 0.
uint32_t GetStepContinueStartFlg();
void SetStepContinueStartFlg();
void clrStepContinueStartFlg();
uint32_t GetSsstState();
void SetSsstState();
void ClrSsstState();

// Session start and debug clear: the run state, and the single-step start
// state with it.
void InitQmxCmdMcuData_Prog();
void InitQmxIfMcuData_Prog();
