// Images from content in memory and from key files.
#include "api/ExportGuard.h"
#include "api/core/QVL.h"
#include "api/exports/ExportSupport.h"
#include "image/HexBuffer.h"

QVL_API uint32_t QVLHex_LoadFileFromMemory(QVL_HEXHANDLE* handle, const uint8_t* content, uint32_t size, uint32_t flags)
{
    return ExportGuard([&]() -> u32 {
        // Loading alters the image, so Change is requested and a call already using the image
        // makes this one fail.
        HexBuffer* image = ResolveImage(handle, ExportUse::Change);
        if (image == nullptr) return GetResult();
        // MissingArgument has already recorded INVALID_ARGUMENT, so GetResult returns exactly that
        // code.
        if (MissingArgument(content)) return GetResult();
        // Empty content is refused even with a valid pointer, so the image's loader gets at least
        // one byte.
        if (size == 0) return SetResult(qvlerr::INVALID_ARGUMENT);
        return image->LoadFileFromMemory(content, size, flags);
    });
}

QVL_API uint32_t QVLHex_LoadKey(QVL_HEXHANDLE* handle, uint32_t type, const char* file, uint32_t flags)
{
    return ExportGuard([&]() -> u32 {
        HexBuffer* image = ResolveImage(handle, ExportUse::Change);
        if (image == nullptr) return GetResult();
        // The handle comes first in these checks: with both arguments bad, the caller sees
        // INVALID_HANDLE.
        if (MissingArgument(file)) return GetResult();
        return image->LoadKey(type, file, flags);
    });
}

QVL_API uint32_t QVLHex_LoadUserKey(QVL_HEXHANDLE* handle, uint32_t index, const char* file, uint32_t flags)
{
    return ExportGuard([&]() -> u32 {
        HexBuffer* image = ResolveImage(handle, ExportUse::Change);
        if (image == nullptr) return GetResult();
        if (MissingArgument(file)) return GetResult();
        // The index goes to the image unchecked; its valid range is for LoadUserKey to decide.
        return image->LoadUserKey(index, file, flags);
    });
}
