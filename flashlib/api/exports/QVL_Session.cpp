// Opening and closing sessions, and the session-wide settings.
#include "api/ExportGuard.h"
#include "api/core/QVL.h"
#include "api/exports/ExportSupport.h"

QVL_API QVL_FLASHHANDLE* QVL_Open(uint32_t protocol, uint32_t tool, const char* port, uint32_t interfaceType,
                                  uint32_t flags, QVL_INFORMATIONPROC information, QVL_QUERYPROC query)
{
    return ExportGuardValue<QVL_FLASHHANDLE*>(nullptr, [&]() -> QVL_FLASHHANDLE* {
        Flash* session = new Flash();
        QVL_FLASHHANDLE* handle = nullptr;
        // Shared by the ways out that fail. It captures by reference, so it sees the handle
        // assigned later, or null if creating it threw. The hold must be forgotten before
        // ReleaseHandle, because it is read through the handle.
        const auto discard = [&] {
            if (handle != nullptr) ForgetExportUse(handle->hold);
            delete session;
            ReleaseHandle(handle);
        };
        try {
            // Created inside the try block so that a throw here still deletes the session.
            handle = CreateFlashHandle(session);
            // The link's open reports to the callbacks, which may not close the session being opened.
            if (!MarkUsed(handle->hold, ExportUse::Change)) {
                discard();
                return nullptr;
            }
            // The callbacks must be in place before Open, which already reports to them.
            session->SetFlashCallback(handle, information, query);
            // Zero is success: the handle leaves with its session and both stay alive until
            // QVL_Close. Any other value falls through to the discard below.
            if (session->Open(protocol, tool, port, interfaceType, flags) == 0) return handle;
        } catch (...) {
            discard();
            throw;
        }
        discard();
        return nullptr;
    });
}

QVL_API uint32_t QVL_Close(QVL_FLASHHANDLE* handle, uint32_t mode)
{
    return ExportGuard([&]() -> u32 {
        Flash* session = ResolveSession(handle);
        if (session == nullptr) return GetResult();
        // The result is kept in a local because the session is deleted next. That happens whatever
        // Close returned, so the handle is finished even after a failing close and must not be
        // used again.
        u32 result = session->Close(mode);
        ForgetExportUse(handle->hold);
        delete session;
        ReleaseHandle(handle);
        return result;
    });
}

QVL_API uint32_t QVL_SetFlashConfig(QVL_FLASHHANDLE* handle, uint32_t identifier, uint32_t value)
{
    return ExportGuard([&]() -> u32 {
        Flash* session = ResolveSession(handle);
        if (session == nullptr) return GetResult();
        session->SetConfiguration(identifier, value);
        return SetResult(0);
    });
}

QVL_API uint32_t QVL_SetDrvConfig(QVL_FLASHHANDLE* handle, uint32_t mode, QVL_DRIVERLOGPROC log)
{
    return ExportGuard([&]() -> u32 {
        Flash* session = ResolveSession(handle);
        if (session == nullptr) return GetResult();
        AbstractDriver* driver = session->GetDriver();
        // Mode 1 enables the port and mode 2 disables it; other values leave it alone. Without a
        // driver this step is skipped, but the log callback below is still set.
        if (driver != nullptr && (mode == 1 || mode == 2)) driver->EnableCommPort(mode == 1);
        session->SetDriverCallback(handle, log);
        return SetResult(0);
    });
}
