// Whole-file reading through a read-only shared mapping.
#include "image/FileReader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "api/core/SystemErrors.h"
#include "api/core/Utility.h"

struct FileReader::impl {
    int descriptor = -1;
    const u8* buffer = nullptr;
    u32 size = 0;
    size_t mappedLength = 0;
    std::string path;
    std::string lastError;
    int lastErrorNumber = 0;
    u8 emptyByte = 0;

    bool Fail(const std::string& failedPath, int number)
    {
        lastErrorNumber = number;
        lastError = GetErrorNoMessage(failedPath, number);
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
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return d.Fail(path, errno);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        int number = errno;
        ::close(fd);
        return d.Fail(path, number);
    }
    // Sizes are 32-bit throughout the file layer: larger files are refused.
    u64 size = static_cast<u64>(st.st_size);
    if (size > 0xFFFFFFFFull) {
        ::close(fd);
        return d.Fail(path, kSystemErrorFileTooLarge);
    }
    if (size == 0) {
        d.descriptor = fd;
        d.buffer = &d.emptyByte;
        d.size = 0;
        d.mappedLength = 0;
        d.path = path;
        return true;
    }
    u64 page = static_cast<u64>(::sysconf(_SC_PAGESIZE));
    u64 length = (size + page - 1) / page * page;
    void* mapped = ::mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) {
        int number = errno;
        ::close(fd);
        return d.Fail(path, number);
    }
    d.descriptor = fd;
    d.buffer = static_cast<const u8*>(mapped);
    d.size = static_cast<u32>(size);
    d.mappedLength = static_cast<size_t>(length);
    d.path = path;
    return true;
}

void FileReader::Close()
{
    impl& d = *impl_;
    if (d.mappedLength != 0) ::munmap(const_cast<u8*>(d.buffer), d.mappedLength);
    if (d.descriptor >= 0) ::close(d.descriptor);
    d.descriptor = -1;
    d.buffer = nullptr;
    d.size = 0;
    d.mappedLength = 0;
    d.path.clear();
}

const u8* FileReader::GetBuffer() const
{
    return impl_->buffer;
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
    if (impl_->size != 0) std::memcpy(bytes.data(), impl_->buffer, impl_->size);
}

bool FileReader::ReadAt(u32 offset, u8* out, u32 size, u32& count) const
{
    impl& d = *impl_;
    count = 0;
    if (d.descriptor < 0) return d.Fail(d.path, EBADF);
    const u32 wanted = offset >= d.size ? 0 : std::min(size, d.size - offset);
    u32 done = 0;
    while (done < wanted) {
        const ssize_t n = ::pread(d.descriptor, out + done, wanted - done, static_cast<off_t>(offset) + done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return d.Fail(d.path, errno);
        if (n == 0) break;  // the file shrank since it was opened
        done += static_cast<u32>(n);
        count = done;
    }
    return true;
}
