// File information without an image: the detected kind, the size and CRC.
#include "api/ExportGuard.h"
#include "api/core/QVL.h"
#include "image/File.h"

QVL_API uint32_t QVLHex_CheckFileType(const char* file, uint32_t* kind)
{
    return ExportGuard([&]() -> u32 {
        if (file == nullptr || kind == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
        return File::CheckFileType(file, *kind);
    });
}

QVL_API uint32_t QVLHex_GetFileInfo(const char* file, uint32_t* size, uint32_t* crc)
{
    return ExportGuard([&]() -> u32 {
        if (file == nullptr) return SetResult(qvlerr::INVALID_ARGUMENT);
        return File::GetFileInfo(file, size, crc);
    });
}
