#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>

#include "base/Shims.h"

namespace qmx {

NewFile CreateNewFile(const char* path, const char* /*target*/, FILE** file)
{
    *file = nullptr;
    // Shared as the C runtime's own opens share, and not inherited.
    const HANDLE handle = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A folder of that name may be refused without saying it exists.
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
            (error == ERROR_ACCESS_DENIED && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES)) {
            return NewFile::NameTaken;
        }
        // A component or a path longer than the system takes.
        if (error == ERROR_FILENAME_EXCED_RANGE || error == ERROR_INVALID_NAME) {
            return NewFile::NameTooLong;
        }
        return NewFile::Failed;
    }
    const int fd = _open_osfhandle(intptr_t(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        DeleteFileA(path);
        return NewFile::Failed;
    }
    *file = _fdopen(fd, "wb");
    if (*file == nullptr) {
        _close(fd);
        DeleteFileA(path);
        return NewFile::Failed;
    }
    return NewFile::Created;
}

bool CanReplace(const char* path)
{
    const HANDLE handle = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    CloseHandle(handle);
    return true;
}

bool MoveIntoPlace(const char* from, const char* to)
{
    // A replacement keeps the replaced file's security descriptor, attributes
    // and identity, where a move would give it those of the new file.
    if (ReplaceFileA(to, from, nullptr, 0, nullptr, nullptr)) {
        return true;
    }
    // No file was there to replace.
    return GetLastError() == ERROR_FILE_NOT_FOUND && MoveFileExA(from, to, 0);
}

}  // namespace qmx
