#pragma once

#include "api/AbstractProt.h"
#include "api/Flash.h"
#include "api/Handle.h"
#include "api/core/Result.h"
#include "link/AbstractDriver.h"

// What the exported functions resolve before they forward: the session of a
// handle, its engine and its link. Each returns null with the failure recorded.

inline Flash* ResolveSession(QVL_FLASHHANDLE* handle)
{
    Flash* session = GetFlashInstance(handle);
    if (session == nullptr) SetResult(qvlerr::INVALID_HANDLE);
    return session;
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

inline HexBuffer* ResolveImage(QVL_HEXHANDLE* handle)
{
    HexBuffer* image = GetHexInstance(handle);
    if (image == nullptr) SetResult(qvlerr::INVALID_HANDLE);
    return image;
}

// A required pointer argument that is null.
inline bool MissingArgument(const void* pointer)
{
    if (pointer != nullptr) return false;
    SetResult(qvlerr::INVALID_ARGUMENT);
    return true;
}
