/*
 * Keeps the run-control state that other modules share through plain getters and setters. Two
 * reset functions each restore a different part of it. The step-continue and Ssst flags work only
 * in the first version; otherwise their getters return 0.
 */
#include "mcu/RunState.h"

#include "base/Variant.h"

namespace {

uint32_t s_bMcuRunState = 0;
uint32_t s_eMcuRunCmd = run::kGo;
uint32_t s_bStepRunState = 0;
uint32_t s_dwGPBEvNo = 0;
uint32_t s_dwGPBAddr = 0;
uint32_t s_bPmodeInRomDisFlg = 0;
uint32_t s_bReadPmodeInRomDisRegFlg = 1;
uint32_t s_bSsstState = 0;
uint32_t s_bStepContinueStart = 0;

}  // namespace

uint32_t GetMcuRunState() { return s_bMcuRunState; }
void SetMcuRunState(uint32_t running) { s_bMcuRunState = running; }
uint32_t GetMcuRunCmd() { return s_eMcuRunCmd; }
void SetMcuRunCmd(uint32_t kind) { s_eMcuRunCmd = kind; }
uint32_t GetStepRunState() { return s_bStepRunState; }
void SetStepRunState(uint32_t state) { s_bStepRunState = state; }

void GetGpbPcEv(uint32_t* event, uint32_t* address)
{
    *event = s_dwGPBEvNo;
    *address = s_dwGPBAddr;
}
// The event number and its address are stored as a pair, and GetGpbPcEv hands them back the same
// way.
void SetGpbPcEv(uint32_t event, uint32_t address)
{
    s_dwGPBEvNo = event;
    s_dwGPBAddr = address;
}

uint32_t GetPmodeInRomDisFlg() { return s_bPmodeInRomDisFlg; }
void SetPmodeInRomDisFlg(uint32_t flag) { s_bPmodeInRomDisFlg = flag; }
uint32_t GetReadPmodeInRomDisRegFlg() { return s_bReadPmodeInRomDisRegFlg; }
void SetReadPmodeInRomDisRegFlg(uint32_t flag) { s_bReadPmodeInRomDisRegFlg = flag; }
// Callers need no version check of their own: outside the first version the setter stores 0 and
// the getter returns 0.
uint32_t GetStepContinueStartFlg() { return qmx::kFirstVersion ? s_bStepContinueStart : 0; }
void SetStepContinueStartFlg() { s_bStepContinueStart = qmx::kFirstVersion ? 1 : 0; }
void clrStepContinueStartFlg() { s_bStepContinueStart = 0; }
uint32_t GetSsstState() { return qmx::kFirstVersion ? s_bSsstState : 0; }
void SetSsstState() { s_bSsstState = qmx::kFirstVersion ? 1 : 0; }
void ClrSsstState() { s_bSsstState = 0; }

// The run command and the GPB address keep their last values; only the event number goes back to
// 0. The Ssst flag is left to InitQmxIfMcuData_Prog.
void InitQmxCmdMcuData_Prog()
{
    s_bMcuRunState = 0;
    s_bStepRunState = 0;
    s_dwGPBEvNo = 0;
    s_bPmodeInRomDisFlg = 0;
    // This flag restarts at 1, its initial value, unlike the others here.
    s_bReadPmodeInRomDisRegFlg = 1;
    s_bStepContinueStart = 0;
}

void InitQmxIfMcuData_Prog() { s_bSsstState = 0; }
