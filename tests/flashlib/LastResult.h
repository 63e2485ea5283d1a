#pragma once

#include "api/core/Result.h"

// The calling thread's last result as every thread starts: recording and
// overwrite on, success recorded with no detail.
inline void ResetResult()
{
    EnableLastError(true);
    EnableErrorOverwrite(true);
    SetResult(0);
}
