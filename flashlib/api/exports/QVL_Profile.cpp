// One value of an INI file, without a session.
#include "api/ExportGuard.h"
#include "api/core/QVL.h"
#include "image/File.h"

QVL_API uint32_t QVL_ReadProfileString(const char* file, const char* section, const char* key, char* buffer,
                                       uint32_t size)
{
    return ExportGuard([&]() -> u32 {
        // One test covers the four pointers and gives the same code for each, so the caller cannot
        // tell which was null. The size is not tested and reaches the reader as given, zero
        // included.
        if (file == nullptr || section == nullptr || key == nullptr || buffer == nullptr) {
            return SetResult(qvlerr::INVALID_ARGUMENT);
        }
        return File::ReadProfileString(file, section, key, buffer, size);
    });
}
