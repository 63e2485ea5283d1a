/*
 * Turns the outcome of one exchange into a result code: a reply that was not accepted outranks any
 * status, and only status 0 means success.
 */
#include "api/core/Result.h"
#include "api/core/Utility.h"
#include "link/BFWCommand.h"

u32 SetBFWResult(bool accepted, u16 status, u32 defaultCode)
{
    if (!accepted) return SetResult(qvlerr::TOOL_COMMUNICATION);
    u32 code = defaultCode;
    switch (status) {
    case 0x0000: code = 0; break;
    case 0x0315: code = qvlerr::POWER_ALREADY_SUPPLIED; break;
    case 0x0354: code = qvlerr::FRAMING; break;
    case 0x0355: code = qvlerr::OVERRUN; break;
    case 0x0356: code = qvlerr::PARITY; break;
    case 0x0357:
    case 0x0358:
    case 0x3001:
    case 0x3052: code = qvlerr::TIMEOUT; break;
    case 0x3050: code = qvlerr::RECEIVED_DATA_CORRUPTED; break;
    case 0x3053: code = qvlerr::DEVICE_NOT_RESPONDING; break;
    case 0x3054: code = qvlerr::CONNECT_COMMUNICATION; break;
    default: break;
    }
    // The status goes along as four hex digits, so that 0x0357 and 0x3001, both TIMEOUT, can still
    // be told apart.
    return SetResult(code, string_Format("BFW: %04X", status));
}
