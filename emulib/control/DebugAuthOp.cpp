/*
 * Authenticates the debugger to the target and finishes the connection. DO_AUTHKEY requests a
 * challenge, answers it where the level has one, and maps the target's result to an error or an
 * access level. In debug-continue mode it stops after the accepted key with the access level still
 * 0; DO_SETCONTINUEDEBUG ends in CompleteConnection itself.
 */
#include "control/DebugAuthOp.h"

#include "base/QmxResult.h"
#include "link/ProtCommon.h"
#include "mcu/DebugAuth.h"
#include "mcu/McuRecords.h"
#include "memory/MramBoot.h"

namespace {

bool DebugContinueMode() { return GetMcuInfoDataORV()[mcu::info::kDebugContinue] == 1; }

}  // namespace

uint32_t DO_AUTHKEY(const uint8_t* key, uint8_t* result, uint8_t level, uint8_t* accessLevel)
{
    *accessLevel = 0;
    SetReAuthInfo(level, key);
    return RunOperation([&]() -> uint32_t {
        uint8_t challenge[kAuthChallengeBytes] = {};
        if (uint32_t r = PROT_ORVAUTHKEY(level, challenge, result)) {
            return r;
        }
        if (AuthLevelHasChallenge(level)) {
            uint8_t response[kAuthResponseBytes];
            uint32_t r = ORV_CalcResponseValue(key, challenge, response);
            if (r == 0) {
                r = PROT_ORVAUTHKEYSEND(response, result);
            }
            // Wiped before r is tested, so the response is also cleared from the stack when
            // calculating or sending it failed.
            WipeSecret(response, sizeof(response));
            if (r != 0) {
                return r;
            }
        }
        if (*result != 1) {
            return *result == 2 ? kErrAuthRefused : kErrAuthFailed;
        }
        if (!DebugContinueMode()) {
            if (uint32_t r = ConnectionResult(*result)) {
                return r;
            }
            *accessLevel = GetALORV();
        }
        return qmx::kOk;
    });
}

uint32_t DO_SETCONTINUEDEBUG()
{
    return RunOperation([]() -> uint32_t {
        if (uint32_t r = OCDMOD_DEBUGCMODE_SET(1)) {
            return r;
        }
        if (uint32_t r = PROT_SETCONTINUEDEBUG()) {
            return r;
        }
        return CompleteConnection();
    });
}
