#include "api/ExportGuard.h"

u32 RecordEscapedException(bool outOfMemory)
{
    u32 code = outOfMemory ? qvlerr::OUT_OF_MEMORY : qvlerr::FATAL;
    SetResult(code);
    EnableLastError(true);
    return code;
}
