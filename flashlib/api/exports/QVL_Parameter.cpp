// The device parameter file of a session.
#include "api/ExportGuard.h"
#include "api/core/QVL.h"
#include "api/exports/ExportSupport.h"

QVL_API uint32_t QVL_LoadParameter(QVL_FLASHHANDLE* handle, const char* file)
{
    return ExportGuard([&]() -> u32 {
        Flash* session = ResolveSession(handle);
        if (session == nullptr) return GetResult();
        // A null path stops here, before the session is asked to load anything, so whatever
        // parameters it holds are left as they are. The handle is still judged first.
        if (MissingArgument(file)) return GetResult();
        return session->LoadParameter(file);
    });
}

QVL_API uint32_t QVL_SaveParameter(QVL_FLASHHANDLE* handle, const char* file)
{
    return ExportGuard([&]() -> u32 {
        Flash* session = ResolveSession(handle);
        if (session == nullptr) return GetResult();
        if (MissingArgument(file)) return GetResult();
        // The outcome of the save is returned unchanged, so a caller sees the session's own result
        // code.
        return session->SaveParameter(file);
    });
}
