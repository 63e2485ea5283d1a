/*
 * Passes the host's key and access level to DO_AUTHKEY and reports the level reached, refusing
 * while the target runs.
 */
#include "base/QMXVeskaORV2.h"
#include "link/ExportSkeleton.h"
#include "mcu/McuRecords.h"
#include "mcu/RunState.h"
#include "control/DebugAuthOp.h"

extern "C" uint32_t QMXORVCmd_AuthKey(uint8_t level, const uint8_t* key, uint8_t* accessLevel)
{
    return QmxExport([&]() -> uint32_t {
        if (GetMcuRunState() == 1) {
            return qmx::kErrRunning;
        }
        if (!AuthLevelAccepted(level) || key == nullptr || accessLevel == nullptr) {
            return qmx::kErrArgument;
        }
        uint8_t result = 0;
        if (uint32_t r = DO_AUTHKEY(key, &result, level, accessLevel)) {
            return r;
        }
        // Continuing debugging comes after the key, and the level is then read again so that the
        // caller gets the one in force afterwards.
        if (GetMcuInfoDataORV()[mcu::info::kDebugContinue] == 1) {
            if (uint32_t r = DO_SETCONTINUEDEBUG()) {
                return r;
            }
            *accessLevel = GetALORV();
        }
        return qmx::kOk;
    });
}
