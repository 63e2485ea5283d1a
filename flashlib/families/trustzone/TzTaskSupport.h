#pragma once

#include <string>

#include "api/EventControl.h"
#include "api/FlashSession.h"
#include "api/core/Result.h"
#include "api/core/Types.h"
#include "families/trustzone/TzDevice.h"

// Carries a result code out of the deep steps of an option or state task:
// every step's code goes through Check, fixed failures through Throw, and the
// task body catches qvl_exception and returns `code`.
class ResultException {
public:
    virtual ~ResultException() = default;

    [[noreturn]] void Throw(u32 result)
    {
        code = result;
        throw qvl_exception(result, std::string());
    }
    void Check(u32 result)
    {
        code = result;
        if (result != 0) throw qvl_exception(result, std::string());
    }
    // Records the code and detail as the last result, then throws.
    [[noreturn]] void Fail(u32 result, const std::string& detail = std::string())
    {
        SetResult(result, detail);
        Throw(result);
    }

    u32 code = 0;
};

namespace TzTask {

// The end of one step of a memory task: progress, then the caller's cancel
// request, which ends the task with "Operation canceled.".
inline u32 StepDone(const FlashSession& session, u64 bytes)
{
    session.events->AddProgress(bytes);
    if (session.events->IsCancelRequested()) return SetResult(qvlerr::CANCELED);
    return 0;
}

// Device protocol codes whose devices have the lifecycle levels and the
// wider security flags.
inline bool IsWideCode(u32 code)
{
    return code == TZ_CODE_42 || code == TZ_CODE_44 || code == TZ_CODE_ORVPZ || code == TZ_CODE_LYXTZ_B;
}

}  // namespace TzTask
