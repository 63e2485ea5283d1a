// The file queries of File that ask the operating system.
#include <windows.h>

#include "image/File.h"

bool File::Exists(const char* path)
{
    return path != nullptr && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

std::int64_t File::GetLastWriteTime(const char* path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (path == nullptr || !GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return 0;
    // 100 ns steps since 1601 to seconds since 1970.
    const std::uint64_t ticks =
        static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32 | data.ftLastWriteTime.dwLowDateTime;
    return static_cast<std::int64_t>(ticks / 10000000ull) - 11644473600ll;
}

int File::RemoveFile(const char* path)
{
    return path != nullptr && DeleteFileA(path) ? 0 : -1;
}
