// Whole-file reading through a read-only file mapping.
#include "image/FileReader.h"

#include <windows.h>

#include <cstring>

#include "api/core/SystemErrors.h"
#include "api/core/Utility.h"

struct FileReader::impl {
    HANDLE file = INVALID_HANDLE_VALUE;
    HANDLE mapping = nullptr;
    const u8* data = nullptr;
    u32 size = 0;
    u8 emptyByte = 0;
    std::string path;
    std::string lastError;
    int lastErrorNumber = 0;

    bool Fail(const std::string& failedPath, DWORD number)
    {
        lastErrorNumber = static_cast<int>(number);
        lastError = GetErrorNoMessage(failedPath, static_cast<int>(number));
        return false;
    }
};

FileReader::FileReader() : impl_(std::make_unique<impl>()) {}

FileReader::~FileReader()
{
    Close();
}

bool FileReader::Open(const std::string& path)
{
    Close();
    impl& d = *impl_;
    d.lastError.clear();
    d.lastErrorNumber = 0;
    d.file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (d.file == INVALID_HANDLE_VALUE) return d.Fail(path, ::GetLastError());
    DWORD high = 0;
    DWORD low = GetFileSize(d.file, &high);
    if (low == INVALID_FILE_SIZE && ::GetLastError() != NO_ERROR) {
        DWORD number = ::GetLastError();
        Close();
        return d.Fail(path, number);
    }
    // Sizes are 32-bit throughout the file layer: larger files are refused,
    // with a reason.
    if (high != 0) {
        Close();
        return d.Fail(path, static_cast<DWORD>(kSystemErrorFileTooLarge));
    }
    if (low == 0) {
        // No mapping of an empty file; the data pointer stays valid.
        d.data = &d.emptyByte;
        d.path = path;
        return true;
    }
    d.mapping = CreateFileMappingA(d.file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (d.mapping == nullptr) {
        DWORD number = ::GetLastError();
        Close();
        return d.Fail(path, number);
    }
    const void* view = MapViewOfFile(d.mapping, FILE_MAP_READ, 0, 0, 0);
    if (view == nullptr) {
        DWORD number = ::GetLastError();
        Close();
        return d.Fail(path, number);
    }
    d.data = static_cast<const u8*>(view);
    d.size = low;
    d.path = path;
    return true;
}

void FileReader::Close()
{
    impl& d = *impl_;
    if (d.size != 0 && d.data != nullptr) UnmapViewOfFile(d.data);
    if (d.mapping != nullptr) CloseHandle(d.mapping);
    if (d.file != INVALID_HANDLE_VALUE) CloseHandle(d.file);
    d.file = INVALID_HANDLE_VALUE;
    d.mapping = nullptr;
    d.data = nullptr;
    d.size = 0;
    d.path.clear();
}

const u8* FileReader::GetBuffer() const
{
    return impl_->data;
}

u32 FileReader::GetSize() const
{
    return impl_->size;
}

std::string FileReader::GetFilepath() const
{
    return impl_->path;
}

std::string FileReader::GetLastError() const
{
    return impl_->lastError;
}

int FileReader::GetLastErrorNumber() const
{
    return impl_->lastErrorNumber;
}

void FileReader::CopyTo(std::vector<u8>& bytes) const
{
    bytes.resize(impl_->size);
    if (impl_->size != 0) std::memcpy(bytes.data(), impl_->data, impl_->size);
}

bool FileReader::ReadAt(u32 offset, u8* out, u32 size, u32& count) const
{
    impl& d = *impl_;
    count = 0;
    if (d.file == INVALID_HANDLE_VALUE) return d.Fail(d.path, ERROR_INVALID_HANDLE);
    const u32 wanted = offset >= d.size ? 0 : std::min(size, d.size - offset);
    while (count < wanted) {
        OVERLAPPED at{};
        at.Offset = offset + count;
        DWORD n = 0;
        if (!ReadFile(d.file, out + count, wanted - count, &n, &at)) {
            DWORD number = ::GetLastError();
            if (number == ERROR_HANDLE_EOF) break;
            return d.Fail(d.path, number);
        }
        if (n == 0) break;  // the file shrank since it was opened
        count += n;
    }
    return true;
}
