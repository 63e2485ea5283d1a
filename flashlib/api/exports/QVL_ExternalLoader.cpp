// The external-loader configuration of a session, and reading one without a session.
#include "api/ExportGuard.h"
#include "api/core/QVL.h"
#include "api/exports/ExportSupport.h"

QVL_API uint32_t QVL_SetupExternalLoader(QVL_FLASHHANDLE* handle, const char* file)
{
    return ExportGuard([&]() -> u32 {
        Flash* session = ResolveSession(handle);
        if (session == nullptr) return GetResult();
        // The file is handed on as it comes, null included, so what a null means is decided by the
        // session and not here.
        return session->SetupExternalLoader(file);
    });
}

QVL_API uint32_t QVL_GetExternalLoaderInfo(const char* file, tag_QVL_ExternalLoaderInfo* info)
{
    return ExportGuard([&]() -> u32 {
        if (MissingArgument(info)) return GetResult();
        // This is a static function of Flash, which is why no handle is taken or resolved. Only
        // info is tested above; file is passed on untested.
        return Flash::GetExternalLoaderInfo(file, info);
    });
}
