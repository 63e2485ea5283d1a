// Library identification and the last result.
#include <algorithm>
#include <cstring>
#include <new>

#include "api/core/QVL.h"
#include "api/core/Result.h"

namespace {

constexpr u32 QVL_VERSION = 0x32400000;

#if defined(_WIN32)
constexpr u32 QVL_BUILD_TYPE = 0;
#elif defined(__APPLE__)
constexpr u32 QVL_BUILD_TYPE = 2;
#else
constexpr u32 QVL_BUILD_TYPE = 1;
#endif

}  // namespace

QVL_API uint32_t QVL_GetVersion(void)
{
    return QVL_VERSION;
}

QVL_API uint32_t QVL_GetBuildType(void)
{
    return QVL_BUILD_TYPE;
}

QVL_API uint32_t QVL_GetLastError(void)
{
    return GetResult();
}

QVL_API uint32_t QVL_GetLastErrorString(uint32_t language, char* buffer, uint32_t size)
{
    if (buffer != nullptr && size != 0) {
        try {
            std::string message = GetLastErrorMessage(language);
            // A byte count, as callers size their buffers: the cut may fall inside a character.
            size_t n = std::min<size_t>(message.size(), size - 1);
            std::memcpy(buffer, message.data(), n);
            buffer[n] = '\0';
        } catch (const std::bad_alloc&) {
            buffer[0] = '\0';
        }
    }
    return GetResult();
}
