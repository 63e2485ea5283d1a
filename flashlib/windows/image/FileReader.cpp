// Whole-file reading through a read-only file mapping.
#include "image/FileReader.h"

#include <windows.h>

#include <algorithm>

#include "wholefile/SharingRetry.h"

struct FileReader::impl {
    HANDLE file = INVALID_HANDLE_VALUE;
    HANDLE mapping = nullptr;
};

FileReader::FileReader() : impl_(std::make_unique<impl>()) {}

FileReader::~FileReader()
{
    Close();
}

bool FileReader::Map(const std::string& path)
{
    impl& d = *impl_;
    // Shared for reading alone, so that no one changes the bytes mapped; a
    // save of the file holds it for a moment, which is waited out.
    wholefile::SharingRetry retry;
    do {
        d.file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    } while (d.file == INVALID_HANDLE_VALUE && retry.Again(::GetLastError()));
    if (d.file == INVALID_HANDLE_VALUE) return Fail(path, static_cast<int>(::GetLastError()));
    DWORD high = 0;
    DWORD low = GetFileSize(d.file, &high);
    if (low == INVALID_FILE_SIZE && ::GetLastError() != NO_ERROR) {
        DWORD number = ::GetLastError();
        Close();
        return Fail(path, static_cast<int>(number));
    }
    // Sizes are 32-bit throughout the file layer: larger files are refused,
    // with no text.
    if (high != 0) {
        Close();
        return false;
    }
    if (low == 0) {
        // No mapping of an empty file, and no path: the data pointer stays valid.
        data_ = &emptyByte_;
        return true;
    }
    d.mapping = CreateFileMappingA(d.file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (d.mapping == nullptr) {
        DWORD number = ::GetLastError();
        Close();
        return Fail(path, static_cast<int>(number));
    }
    const void* view = MapViewOfFile(d.mapping, FILE_MAP_READ, 0, 0, 0);
    if (view == nullptr) {
        DWORD number = ::GetLastError();
        Close();
        return Fail(path, static_cast<int>(number));
    }
    data_ = static_cast<const u8*>(view);
    size_ = low;
    path_ = path;
    return true;
}

void FileReader::Close()
{
    impl& d = *impl_;
    if (size_ != 0 && data_ != nullptr) UnmapViewOfFile(data_);
    if (d.mapping != nullptr) CloseHandle(d.mapping);
    if (d.file != INVALID_HANDLE_VALUE) CloseHandle(d.file);
    d.file = INVALID_HANDLE_VALUE;
    d.mapping = nullptr;
    Forget();
}

bool FileReader::ReadAt(u32 offset, u8* out, u32 size, u32& count) const
{
    const impl& d = *impl_;
    count = 0;
    if (d.file == INVALID_HANDLE_VALUE) return Fail(path_, ERROR_INVALID_HANDLE);
    const u32 wanted = offset >= size_ ? 0 : std::min(size, size_ - offset);
    while (count < wanted) {
        OVERLAPPED at{};
        at.Offset = offset + count;
        DWORD n = 0;
        if (!ReadFile(d.file, out + count, wanted - count, &n, &at)) {
            DWORD number = ::GetLastError();
            if (number == ERROR_HANDLE_EOF) break;
            return Fail(path_, static_cast<int>(number));
        }
        if (n == 0) break;  // the file shrank since it was opened
        count += n;
    }
    return true;
}
