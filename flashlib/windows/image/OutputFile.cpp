// A file replaced whole or not at all: the bytes go to a new file in the
// target's folder, which is moved over the target once complete.
#include "image/OutputFile.h"

#include <windows.h>

int OutputFile::Create(const std::string& path, bool overwrite)
{
    Discard();
    DWORD attributes = GetFileAttributesA(path.c_str());
    bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists && !overwrite) return ERROR_FILE_EXISTS;
    if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return ERROR_ACCESS_DENIED;

    HANDLE file = INVALID_HANDLE_VALUE;
    std::string temporary;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = TemporaryName(path, "\\/", "~", GetCurrentProcessId());
        file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) return static_cast<int>(GetLastError());
    }
    if (file == INVALID_HANDLE_VALUE) return ERROR_FILE_EXISTS;
    stream_ = file;
    temporary_ = temporary;
    target_ = path;
    overwrite_ = overwrite;
    return 0;
}

int OutputFile::Write(const u8* bytes, u64 length)
{
    if (stream_ == nullptr) return ERROR_INVALID_HANDLE;
    while (length > 0) {
        const DWORD part = length > 0x40000000 ? 0x40000000 : static_cast<DWORD>(length);
        DWORD written = 0;
        if (!WriteFile(stream_, bytes, part, &written, nullptr)) return static_cast<int>(GetLastError());
        // A short write is a failure too, with whatever reason the system gives.
        if (written != part) return GetLastError() != 0 ? static_cast<int>(GetLastError()) : ERROR_WRITE_FAULT;
        bytes += written;
        length -= written;
    }
    return 0;
}

int OutputFile::Commit()
{
    if (stream_ == nullptr) return ERROR_INVALID_HANDLE;
    // Writes went straight to the handle. The replacement below makes the file
    // whole or nothing for every reader; forcing the bytes to the disk first is
    // left to the file system, as on the other platforms.
    int number = 0;
    if (!CloseHandle(stream_)) number = static_cast<int>(GetLastError());
    stream_ = nullptr;
    if (number == 0) {
        const DWORD flags = MOVEFILE_WRITE_THROUGH | (overwrite_ ? MOVEFILE_REPLACE_EXISTING : 0);
        if (!MoveFileExA(temporary_.c_str(), target_.c_str(), flags)) number = static_cast<int>(GetLastError());
    }
    if (number != 0) DeleteFileA(temporary_.c_str());
    temporary_.clear();
    return number;
}

void OutputFile::Discard()
{
    if (stream_ == nullptr) return;
    CloseHandle(stream_);
    stream_ = nullptr;
    DeleteFileA(temporary_.c_str());
    temporary_.clear();
}
