#include "program/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <new>
#include <system_error>
#include <utility>
#ifdef _WIN32
#include <io.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#define O_BINARY 0
#endif

namespace dwc {

namespace {

#ifndef _WIN32
// The whole regular file mapped copy-on-write with its pages made present
// at once; null when it is no regular file or cannot be mapped, and the file
// is then read instead.
uint8_t* mapRegularFile(const std::string& path, size_t& size)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return nullptr;
    struct stat status {};
    void* mapped = MAP_FAILED;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0 && status.st_size <= INT32_MAX) {
        size = size_t(status.st_size);
        // Made present for reading, which shares the cached pages; made
        // writable only then, so that a page is copied only once it is
        // written. Present for writing, every page would be copied now.
        mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (mapped != MAP_FAILED && ::mprotect(mapped, size, PROT_READ | PROT_WRITE) != 0) {
            ::munmap(mapped, size);
            mapped = MAP_FAILED;
        }
    }
    ::close(fd);
    return mapped == MAP_FAILED ? nullptr : static_cast<uint8_t*>(mapped);
}
#endif

}  // namespace

FileBytes::FileBytes(FileBytes&& other) noexcept
    : mapped_(std::exchange(other.mapped_, nullptr)), mappedSize_(std::exchange(other.mappedSize_, 0)),
      read_(std::move(other.read_))
{
}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept
{
    if (this != &other) {
        unmap();
        mapped_ = std::exchange(other.mapped_, nullptr);
        mappedSize_ = std::exchange(other.mappedSize_, 0);
        read_ = std::move(other.read_);
    }
    return *this;
}

FileBytes::~FileBytes()
{
    unmap();
}

void FileBytes::unmap()
{
#ifndef _WIN32
    if (mapped_) ::munmap(mapped_, mappedSize_);
#endif
    mapped_ = nullptr;
    mappedSize_ = 0;
}

std::optional<FileBytes> readWholeFile(const std::string& path)
{
#ifndef _WIN32
    size_t mappedSize = 0;
    if (uint8_t* mapped = mapRegularFile(path, mappedSize)) {
        FileBytes bytes;
        bytes.mapped_ = mapped;
        bytes.mappedSize_ = mappedSize;
        return bytes;
    }
#endif
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        std::printf("Error in opening file\n");
        return std::nullopt;
    }
    std::optional<FileBytes> bytes;
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) != 0 || (size = std::ftell(file)) < 0) {
        std::printf("Error in fseek\n");
    } else if (size <= INT32_MAX) {
        // The image's size is a signed 32-bit count.
        try {
            bytes.emplace();
            bytes->read_.resize(size_t(size));
        } catch (const std::bad_alloc&) {
            bytes.reset();
            std::printf("Failed to allocate buffer for original file\n");
        }
        std::rewind(file);
        if (bytes && std::fread(bytes->data(), 1, bytes->size(), file) != bytes->size()) bytes.reset();
    }
    std::fclose(file);
    return bytes;
}

void releaseMappedPages(const uint8_t* from, const uint8_t* to)
{
#ifndef _WIN32
    static const auto page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t first = (uintptr_t(from) + page - 1) & ~(page - 1);
    const uintptr_t last = uintptr_t(to) & ~(page - 1);
    if (first < last) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
#else
    (void)from;
    (void)to;
#endif
}

bool writeWholeFile(const std::string& path, const std::vector<std::span<const uint8_t>>& pieces)
{
    // A name of our own beside the target, created afresh so that nothing
    // else is overwritten. Both names are made before the file is: nothing
    // after it needs memory, so the file cannot be left behind for want of
    // it.
    const std::filesystem::path target(path);
    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        const std::string name = path + ".part" + std::to_string(attempt);
        temporary = name;
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_BINARY, 0644);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
#ifndef _WIN32
    // Blocks taken now rather than at the first write-back: replacing a file
    // by rename would otherwise have the file system allocate and start
    // writing every block within the rename. Where it cannot, the writes
    // below still do.
    size_t total = 0;
    for (const std::span<const uint8_t>& piece : pieces) total += piece.size();
    if (total > 0) (void)::fallocate(fd, 0, 0, off_t(total));
#endif
    bool ok = true;
    for (const std::span<const uint8_t>& piece : pieces) {
        for (size_t done = 0; ok && done < piece.size();) {
            const auto chunk = unsigned(std::min<size_t>(piece.size() - done, 1u << 30));
            const auto n = ::write(fd, piece.data() + done, chunk);
            ok = n > 0;
            if (ok) done += size_t(n);
        }
    }
    ok = ::close(fd) == 0 && ok;
    std::error_code error;
    if (ok) std::filesystem::rename(temporary, target, error);
    if (!ok || error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

bool writeWholeFile(const std::string& path, const uint8_t* bytes, size_t size)
{
    return writeWholeFile(path, {std::span<const uint8_t>(bytes, size)});
}

}  // namespace dwc
