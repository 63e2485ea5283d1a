/*
 * Turns the target's answer to the connecting step into a result code and, on acceptance, records
 * the connection in shared state.
 */
#include "control/McuConnect.h"

#include "base/QmxResult.h"
#include "link/EmuInfo.h"
#include "mcu/McuMode.h"
#include "mcu/McuRecords.h"
#include "mcu/RunState.h"
#include "control/McuReset.h"

uint32_t CompleteConnection()
{
    setFirstConnectInfo(1);
    // If this fails, the first-connection flag stays set but the ID-code state does not.
    if (uint32_t r = SetEndianState()) {
        return r;
    }
    setIdCodeResultState(1);
    return qmx::kOk;
}

uint32_t ConnectionResult(uint8_t result)
{
    if (result != 1) {
        return result == 2 ? kErrAuthRefused : kErrAuthFailed;
    }
    if (uint32_t r = CompleteConnection()) {
        return r;
    }
    if (getHotPlugState() == 1) {
        SetMcuRunState(1);
    }
    return qmx::kOk;
}
