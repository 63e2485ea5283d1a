// Whole-file reading through a read-only shared mapping.
#include "image/FileReader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>


// A descriptor of -1 means no file is open; an open empty file has a descriptor but a mappedLength
// of 0.
struct FileReader::impl {
    int descriptor = -1;
    size_t mappedLength = 0;
};

FileReader::FileReader() : impl_(std::make_unique<impl>()) {}

FileReader::~FileReader()
{
    Close();
}

// Expects no file to be open, since the descriptor and mapping fields are overwritten without
// being released. On success the descriptor stays open for ReadAt until Close.
bool FileReader::Map(const std::string& path)
{
    impl& d = *impl_;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Fail(path, errno);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        // Saved first, because close may change errno.
        int number = errno;
        ::close(fd);
        return Fail(path, number);
    }
    // Sizes are 32-bit throughout the file layer: larger files are refused.
    u64 size = static_cast<u64>(st.st_size);
    if (size > 0xFFFFFFFFull) {
        ::close(fd);
        return Fail(path, EFBIG);
    }
    // mmap refuses a length of zero, so an empty file gets a valid pointer to a member byte
    // instead of a mapping.
    if (size == 0) {
        d.descriptor = fd;
        data_ = &emptyByte_;
        path_ = path;
        return true;
    }
    u64 page = static_cast<u64>(::sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages: with 4096-byte pages, 5000 becomes 8192 and 4096 stays 4096.
    u64 length = (size + page - 1) / page * page;
    void* mapped = ::mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) {
        int number = errno;
        ::close(fd);
        return Fail(path, number);
    }
    d.descriptor = fd;
    d.mappedLength = static_cast<size_t>(length);
    data_ = static_cast<const u8*>(mapped);
    size_ = static_cast<u32>(size);
    path_ = path;
    return true;
}

void FileReader::Close()
{
    impl& d = *impl_;
    // The length test keeps emptyByte_ from being unmapped; Forget comes last because data_ is
    // still needed here.
    if (d.mappedLength != 0) ::munmap(const_cast<u8*>(data_), d.mappedLength);
    if (d.descriptor >= 0) ::close(d.descriptor);
    d.descriptor = -1;
    d.mappedLength = 0;
    Forget();
}

bool FileReader::ReadAt(u32 offset, u8* out, u32 size, u32& count) const
{
    const impl& d = *impl_;
    count = 0;
    if (d.descriptor < 0) return Fail(path_, EBADF);
    // Clips to the size seen at opening: with size_ 100, offset 90 and size 20, 10 bytes are
    // wanted. An offset at or past the end succeeds with a count of 0.
    const u32 wanted = offset >= size_ ? 0 : std::min(size, size_ - offset);
    u32 done = 0;
    while (done < wanted) {
        const ssize_t n = ::pread(d.descriptor, out + done, wanted - done, static_cast<off_t>(offset) + done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Fail(path_, errno);
        if (n == 0) break;  // the file shrank since it was opened
        done += static_cast<u32>(n);
        // Updated per chunk, so a later error still reports the bytes already delivered.
        count = done;
    }
    return true;
}
