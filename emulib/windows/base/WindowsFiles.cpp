#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>

#include "base/Shims.h"

namespace qmx {
namespace {

bool SystemReplaceFile(const char* replaced, const char* replacement)
{
    return ReplaceFileA(replaced, replacement, nullptr, 0, nullptr, nullptr) != 0;
}

ReplaceFileCall replaceFile = SystemReplaceFile;

// A C stream for binary writing over a handle, which it then owns; nullptr
// with the handle closed when none can be made.
FILE* WritingStream(HANDLE handle)
{
    const int fd = _open_osfhandle(intptr_t(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) {
        _close(fd);
    }
    return file;
}

}  // namespace

void SetReplaceFileCall(ReplaceFileCall call) { replaceFile = call != nullptr ? call : SystemReplaceFile; }

Target OpenTarget(const char* path, FILE** file)
{
    *file = nullptr;
    const HANDLE handle = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Target::Replaceable
                                                                                 : Target::Refused;
    }
    // A device or a pipe is written where it is.
    if (GetFileType(handle) == FILE_TYPE_DISK) {
        CloseHandle(handle);
        return Target::Replaceable;
    }
    *file = WritingStream(handle);
    return *file != nullptr ? Target::InPlace : Target::Refused;
}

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
    *file = WritingStream(handle);
    if (*file == nullptr) {
        DeleteFileA(path);
        return NewFile::Failed;
    }
    return NewFile::Created;
}

void RemoveNewFile(const char* path) { DeleteFileA(path); }

bool MoveIntoPlace(const char* from, const char* to)
{
    // A replacement keeps the replaced file's security descriptor, attributes
    // and identity, where a move would give it those of the new file.
    if (replaceFile(to, from)) {
        return true;
    }
    // No file was there to replace, or the replaced file is gone and the new
    // one kept its name: it is the only copy left, and moves in.
    const DWORD error = GetLastError();
    return (error == ERROR_FILE_NOT_FOUND || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT) && MoveFileExA(from, to, 0);
}

}  // namespace qmx
