#pragma once

#include "api/AbstractProt.h"
#include "api/ExportGuard.h"
#include "api/Flash.h"
#include "api/Handle.h"
#include "api/core/Result.h"
#include "link/AbstractDriver.h"

// What the exported functions resolve before they forward: the session of a
// handle, its engine and its link. Each returns null with the failure recorded.
// A session that an exported call enclosing this one on the thread runs on
// (this call comes from one of its callbacks), or that a call on another
// thread runs on, is not in a state to take another call: that call goes on
// with it to its own end.

// Takes what the running call uses; false with the refusal recorded.
inline bool MarkUsed(ExportHold& hold, ExportUse use)
{
    if (UseInExportCall(hold, use)) return true;
    SetResult(qvlerr::INVALID_STATE);
    return false;
}

inline Flash* ResolveSession(QVL_FLASHHANDLE* handle)
{
    Flash* session = GetFlashInstance(handle);
    if (session == nullptr) {
        SetResult(qvlerr::INVALID_HANDLE);
        return nullptr;
    }
    return MarkUsed(handle->hold, ExportUse::Change) ? session : nullptr;
}

inline AbstractProt* ResolveEngine(QVL_FLASHHANDLE* handle)
{
    Flash* session = ResolveSession(handle);
    if (session == nullptr) return nullptr;
    if (session->GetEngine() == nullptr) SetResult(qvlerr::INVALID_STATE);
    return session->GetEngine();
}

inline AbstractDriver* ResolveDriver(QVL_FLASHHANDLE* handle)
{
    Flash* session = ResolveSession(handle);
    if (session == nullptr) return nullptr;
    if (session->GetDriver() == nullptr) SetResult(qvlerr::INVALID_STATE);
    return session->GetDriver();
}

// An image that an enclosing call uses stays as that call has it: it may be
// read, not changed or deleted. One that a call on another thread reads may
// be read; one that it changes, not even that.
inline HexBuffer* ResolveImage(QVL_HEXHANDLE* handle, ExportUse use)
{
    HexBuffer* image = GetHexInstance(handle);
    if (image == nullptr) {
        SetResult(qvlerr::INVALID_HANDLE);
        return nullptr;
    }
    return MarkUsed(handle->hold, use) ? image : nullptr;
}

// The frames of the exported functions: the handles are resolved inside the
// export guard and the body runs on what they stand for.

template <class Operation>
u32 OnEngine(QVL_FLASHHANDLE* handle, Operation&& operation)
{
    return ExportGuard([&]() -> u32 {
        AbstractProt* engine = ResolveEngine(handle);
        if (engine == nullptr) return GetResult();
        return operation(*engine);
    });
}

template <class Operation>
u32 OnEngineWithImage(QVL_FLASHHANDLE* handle, QVL_HEXHANDLE* imageHandle, ExportUse use, Operation&& operation)
{
    return OnEngine(handle, [&](AbstractProt& engine) -> u32 {
        HexBuffer* image = ResolveImage(imageHandle, use);
        if (image == nullptr) return GetResult();
        return operation(engine, *image);
    });
}

template <class Body>
u32 WithImage(QVL_HEXHANDLE* handle, ExportUse use, Body&& body)
{
    return ExportGuard([&]() -> u32 {
        HexBuffer* image = ResolveImage(handle, use);
        if (image == nullptr) return GetResult();
        return body(*image);
    });
}

// The same for functions that read a value, 0 on failure.
template <class Body>
u32 ValueOfImage(QVL_HEXHANDLE* handle, Body&& body)
{
    return ExportGuardValue<u32>(0, [&]() -> u32 {
        HexBuffer* image = ResolveImage(handle, ExportUse::Read);
        if (image == nullptr) return 0;
        return body(*image);
    });
}

// A required pointer argument that is null.
inline bool MissingArgument(const void* pointer)
{
    if (pointer != nullptr) return false;
    SetResult(qvlerr::INVALID_ARGUMENT);
    return true;
}
