#pragma once

#include <cstdint>

#include "debug/OcdRecords.h"

// The on-chip performance counters: what each measures, the events the
// event-counting item counts, reading and clearing the counts, and the run
// and reset hooks.
namespace ppc {
inline constexpr uint32_t kErrUserCtrl = 0x01030D00, kErrModeDiffers = 0x01030D01, kErrCounting = 0x01030D02;
inline constexpr uint32_t kErrClass2 = 0x01030D03;
inline constexpr uint32_t kEventItemCode = 197;

// Item code of a measurement item (0 for none or out of range).
uint32_t GetItemNum2Cin(uint32_t item);
// Counter control value of counter i; `mode` is the mode term to use.
uint32_t ControlValue(const QMXORV_PPCCTRL_DATA& ctrl, uint32_t i, uint32_t mode);
// The checks of a control setting: 0 or the refusal.
uint32_t ChkCtrl(uint32_t mask, const QMXORV_PPCCTRL_DATA& ctrl, uint32_t counters, uint32_t running);

// The first version's class-2 counters (firmware control field 8 or 9 set):
// counter 0 counts cycles only, there is no mode or option, and no events
// can be counted.
bool Class2();
uint32_t ChkCls2Ctrl(const QMXORV_PPCCTRL_DATA& ctrl, const QMXORV_PPCCTRL_DATA& kept, uint32_t running);
uint32_t Cls2ControlValue(const QMXORV_PPCCTRL_DATA& ctrl, uint32_t i);
// An event selection the counters cannot take: 0 or the refusal.
uint32_t ChkEventSelection(uint32_t events, uint32_t counters, bool class2);
}  // namespace ppc

const QMXORV_PPCCTRL_DATA* GetPpcCtrlData();
void SetPpcCtrlData(uint32_t mask, const QMXORV_PPCCTRL_DATA& ctrl);
uint32_t GetPpcCntEvNum();
void SetPpcCntEvNum(uint32_t events);

uint32_t SetPpcCtrl(uint32_t i, uint32_t value);
uint32_t GetPpcEnaInfo(uint32_t i, uint32_t* enabled, uint32_t* item);
uint32_t SetPpcCntEv(uint32_t events);
uint32_t GetPpcCnt(uint32_t i, uint32_t* count, uint32_t* overflow);
// Clears one count: the clear request, its read-back (a second one while the
// request still shows) and the control written back.
uint32_t ClrPpcCnt(uint32_t i);
uint32_t SetPerfAccCtrl(QMXORV_EVCOMBI_PPC_USR_CTRL user);

uint32_t DO_SetPPCCTRL(uint32_t mask, const QMXORV_PPCCTRL_DATA& ctrl);
uint32_t DO_SetORVCls2PPCCTRL(uint32_t mask, const QMXORV_PPCCTRL_DATA& ctrl);
uint32_t DO_SetPPCEVCNT(uint32_t events);
uint32_t DO_GetPPCD(uint32_t mask, QMXORV_MPD_DATA* data);
uint32_t DO_ClrPPCD(uint32_t mask);

// Run control: clears before a run, enables at run start and disables at a break.
uint32_t ClrPPCDPreRun();
uint32_t SetPPCEnable(int32_t on);
// Debug clear and the rewrite after a reset.
uint32_t ClrPerfReg();
uint32_t SetPpcRegData();

void InitQmxIfOrvData_Tim();
void InitQmxCmdOrvData_Tim();
