// The file queries of File that ask the operating system.
#include <sys/stat.h>
#include <unistd.h>

#include "image/File.h"

bool File::Exists(const char* path)
{
    return path != nullptr && ::access(path, F_OK) == 0;
}

std::int64_t File::GetLastWriteTime(const char* path)
{
    struct stat st;
    if (path == nullptr || ::stat(path, &st) != 0) return 0;
    return static_cast<std::int64_t>(st.st_mtime);
}

int File::RemoveFile(const char* path)
{
    return path != nullptr && ::unlink(path) == 0 ? 0 : -1;
}
