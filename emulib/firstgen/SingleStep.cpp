#include "firstgen/SingleStep.h"

#include "base/QmxResult.h"
#include "base/FirstGenServices.h"
#include "link/ProtCommon.h"
#include "debug/EvReg.h"
#include "debug/PerfCnt.h"
#include "mcu/RunState.h"
#include "control/McuProt.h"

namespace firstgen {

namespace {

constexpr uint16_t kSetSSST = 0x283B, kSetSSEN = 0x283C;
constexpr uint16_t kAllRegisters = 255;

}  // namespace

uint32_t PROT_MCU_SetSSST() { return ProtCommand(kSetSSST); }
uint32_t PROT_MCU_SetSSEN() { return ProtCommand(kSetSSEN); }

int32_t isStepContinue() { return GetSsstState() == 1 && GetStepContinueStartFlg() == 1 ? 1 : 0; }

uint32_t DO_SetSSST()
{
    return RunOperation(PROT_MCU_SetSSST);
}

uint32_t DO_SetSSEN()
{
    ClrSsstState();
    const uint32_t r = RunOperation([]() -> uint32_t {
        if (uint32_t r = PROT_MCU_SetSSEN()) {
            return r;
        }
        if (GetMcuRunState() == 1) {
            return qmx::kOk;
        }
        // What the steps of the run skipped: the counters finished, the
        // break events back on, the registers read.
        if (uint32_t r = SetPPCEnable(0)) {
            return r;
        }
        if (uint32_t r = SetBreakEvEnable(1)) {
            return r;
        }
        if (uint32_t r = SetPreBreakEvEnable(1)) {
            return r;
        }
        if (uint32_t r = PROT_MCU_GetORVXREG(kAllRegisters)) {
            return r;
        }
        return PROT_MCU_GetORVAREG(kAllRegisters);
    });
    // Only an end that made up for everything the steps skipped clears the
    // flag: after a failed one, a later start's first step skips its
    // preparations as the steps of this run did.
    if (r == 0) {
        clrStepContinueStartFlg();
    }
    return r;
}

uint32_t StartSingleSteps()
{
    if (GetMcuRunState() == 1) {
        return qmx::kErrRunning;
    }
    if (GetSsstState() == 1) {
        return DO_SetSSEN();
    }
    SetSsstState();
    return DO_SetSSST();
}

uint32_t EndSingleSteps()
{
    if (GetMcuRunState() == 1) {
        return qmx::kErrRunning;
    }
    return GetSsstState() == 1 ? DO_SetSSEN() : qmx::kOk;
}

uint32_t EndSingleStepsBeforeRun() { return GetSsstState() == 1 ? DO_SetSSEN() : qmx::kOk; }

}  // namespace firstgen
