/*
 * Keeps a single warning code shared by the whole process: a newly accepted code replaces the one
 * before, and a refused code leaves the latch unchanged.
 */
#include "base/WarningLatch.h"

#include "base/QmxResult.h"

namespace {
uint32_t s_ferrBFWWarning = 0;
}

void ClrBFWWarning() { s_ferrBFWWarning = 0; }

int32_t SetBFWWarning(uint32_t code)
{
    if (code != qmx::kWarnBfwUpdate && code != qmx::kWarnBfwUpdate2) {
        return 0;
    }
    s_ferrBFWWarning = code;
    return 1;
}

uint32_t WarningChk_BFW()
{
    const uint32_t code = s_ferrBFWWarning;
    s_ferrBFWWarning = 0;
    return code;
}

void InitErrorData_Errchk() { ClrBFWWarning(); }
