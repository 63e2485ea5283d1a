// Whole-file encryption and decryption, without an image.
#include "api/ExportGuard.h"
#include "api/core/QVL.h"
#include "image/QVE.h"

QVL_API uint32_t QVLHex_Encrypt(const char* source, const char* destination, const char* password, uint32_t flags)
{
    return ExportGuard([&]() -> u32 {
        // Checked inside the guard, before QVE turns the pointers into file names or a password.
        // Flags pass through unexamined.
        if (source == nullptr || destination == nullptr || password == nullptr)
            return SetResult(qvlerr::INVALID_ARGUMENT);
        return QVE::Archive(source, destination, password, flags);
    });
}

QVL_API uint32_t QVLHex_Decrypt(const char* source, const char* destination, const char* password, uint32_t flags)
{
    return ExportGuard([&]() -> u32 {
        if (source == nullptr || destination == nullptr || password == nullptr)
            return SetResult(qvlerr::INVALID_ARGUMENT);
        // Takes the same arguments in the same order as Archive: source is the file read,
        // destination the one written, and QVE's result is returned unchanged.
        return QVE::Extract(source, destination, password, flags);
    });
}
