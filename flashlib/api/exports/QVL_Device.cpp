// Connecting, clocks and speeds, and what the session knows of the device.
#include "api/DeviceInfo.h"
#include "api/ExportGuard.h"
#include "api/core/QVL.h"
#include "api/exports/ExportSupport.h"

// The handle is resolved before the pointer is tested, so a call with both wrong reports the
// handle. Both failure paths return GetResult(), which relies on the helper having recorded the
// reason first.
QVL_API uint32_t QVL_SetConnectInfo(QVL_FLASHHANDLE* handle, uint32_t kind, uint32_t length, const uint8_t* data)
{
    return ExportGuard([&]() -> u32 {
        Flash* session = ResolveSession(handle);
        if (session == nullptr) return GetResult();
        if (MissingArgument(data)) return GetResult();
        return session->SetConnectInfo(kind, length, data);
    });
}

QVL_API uint32_t QVL_ConnectEx(QVL_FLASHHANDLE* handle, uint32_t mode, uint32_t speed, uint32_t flags,
                               QVL_HEXHANDLE* image)
{
    // The image is optional: a null or unresolvable image still connects, and only a failing
    // session ends the call before that.
    return ExportGuard([&]() -> u32 {
        Flash* session = ResolveSession(handle);
        if (session == nullptr) return GetResult();
        // A handle that does not resolve means no image.
        const HexBuffer* buffer = GetHexInstance(image);
        // The buffer test comes first, so image->hold is read only through a handle that has
        // resolved. The image is marked as being read before the connect starts, and a refused
        // mark ends the call with the session's Connect not yet called.
        if (buffer != nullptr && !MarkUsed(image->hold, ExportUse::Read)) return GetResult();
        return session->Connect(mode, speed, flags, buffer);
    });
}

QVL_API uint32_t QVL_Connect(QVL_FLASHHANDLE* handle, uint32_t mode, uint32_t speed, uint32_t flags)
{
    // No guard is needed here, because QVL_ConnectEx runs its whole body inside its own. The null
    // image makes this the connect without an image.
    return QVL_ConnectEx(handle, mode, speed, flags, nullptr);
}

QVL_API uint32_t QVL_SetupClock(QVL_FLASHHANDLE* handle, uint8_t clockKind, uint32_t value1, uint32_t value2,
                                uint32_t value3)
{
    return ExportGuard([&]() -> u32 {
        Flash* session = ResolveSession(handle);
        if (session == nullptr) return GetResult();
        return session->SetupClock(clockKind, value1, value2, value3);
    });
}

QVL_API uint32_t QVL_GetClockInfo(QVL_FLASHHANDLE* handle, tag_QVL_ClockInfo* info)
{
    return ExportGuard([&]() -> u32 {
        Flash* session = ResolveSession(handle);
        if (session == nullptr) return GetResult();
        if (MissingArgument(info)) return GetResult();
        return session->GetClockInfo(info);
    });
}

QVL_API uint32_t QVL_GetBaudrateInfo(QVL_FLASHHANDLE* handle, tag_QVL_BaudrateInfo* info, uint32_t* speeds)
{
    return ExportGuard([&]() -> u32 {
        // The speed functions go straight to the engine, so they need a handle for which
        // ResolveEngine finds one, not just a session.
        AbstractProt* engine = ResolveEngine(handle);
        if (engine == nullptr) return GetResult();
        // Only info is required. The ORV engine skips copying the rates when speeds is null and
        // still fills info->count, so a caller can ask for the count first and size the array from
        // it.
        if (MissingArgument(info)) return GetResult();
        return engine->GetBaudrateInfo(info, speeds);
    });
}

QVL_API uint32_t QVL_SetupBaudrate(QVL_FLASHHANDLE* handle, uint32_t speed)
{
    return ExportGuard([&]() -> u32 {
        AbstractProt* engine = ResolveEngine(handle);
        if (engine == nullptr) return GetResult();
        // This can do more than change the speed: in the ORV engine the first successful call also
        // completes the loading of the device description.
        return engine->SetupBaudrate(speed);
    });
}

QVL_API uint32_t QVL_GetDeviceString(QVL_FLASHHANDLE* handle, uint32_t kind, char* text)
{
    return ExportGuard([&]() -> u32 {
        Flash* session = ResolveSession(handle);
        if (session == nullptr) return GetResult();
        if (MissingArgument(text)) return GetResult();
        return session->GetDeviceString(kind, text);
    });
}

QVL_API uint32_t QVL_GetDeviceInfo(QVL_FLASHHANDLE* handle, uint32_t kind, uint32_t* value)
{
    return ExportGuard([&]() -> u32 {
        Flash* session = ResolveSession(handle);
        if (session == nullptr) return GetResult();
        if (MissingArgument(value)) return GetResult();
        return session->GetDeviceInfo(kind, value);
    });
}

QVL_API uint32_t QVL_GetMemoryInfo(QVL_FLASHHANDLE* handle, tag_QVL_MemoryAreaInfo* areas)
{
    // This one does not return a result code. A failed check returns 0, which elsewhere in these
    // functions stands for success, so callers must not test it the same way.
    return ExportGuardValue<u32>(0, [&]() -> u32 {
        Flash* session = ResolveSession(handle);
        if (session == nullptr) return 0;
        if (MissingArgument(areas)) return 0;
        return session->GetMemoryInfo(areas);
    });
}

QVL_API uint32_t QVL_BootCommand(QVL_FLASHHANDLE* handle, uint32_t command, uint32_t parameter)
{
    return ExportGuard([&]() -> u32 {
        AbstractProt* engine = ResolveEngine(handle);
        if (engine == nullptr) return GetResult();
        // Which commands exist is up to the engine; the ORV engine answers each of them with
        // NOT_SUPPORTED.
        return engine->BootCommand(command, parameter);
    });
}

QVL_API uint32_t QVL_LoadBootImageFile(QVL_FLASHHANDLE* handle, uint32_t kind, const char* file)
{
    return ExportGuard([&]() -> u32 {
        Flash* session = ResolveSession(handle);
        if (session == nullptr) return GetResult();
        // Forgetting the boot image needs no file; loading one does.
        if (kind != 0 && MissingArgument(file)) return GetResult();
        // With kind 0 the file may still be null at this point, so the session must not read it in
        // that case.
        return session->LoadBootImageFile(kind, file);
    });
}
