#pragma once

#include <cstdint>

#include "memory/EndianState.h"

// Target reset, system reset and debug clear, and the program counter a reset
// leaves.

uint32_t DO_REST();
uint32_t DO_SREST();
uint32_t DO_CLR();
uint32_t McuRest();
uint32_t OcdDbgModuleReset();
// The program counter after a reset: kind 0 direct, kind 1 through the code path.
uint32_t GetMcuRestAddr(uint8_t kind, uint32_t* address);
uint32_t SysReSet();
// Reset register values and the reset program counter into the caches and
// the target (mode 0 debug clear, 1 reset, 2 system reset, 3 processor mode).
uint32_t ClrFwRegData(uint8_t mode);


// The option-setting write warning the last reset left.
void ClrOsmFwriteWarningFlg();
uint32_t GetOsmFwriteWarningFlg();
uint32_t WarningChk_OsmFwrite();

void InitQmxCmdMcuData_Rst();
// Every module this subsystem keeps, back to its session-start state.
void InitQmxIfData_McuClr();
void InitQmxCmdData_McuClr();
