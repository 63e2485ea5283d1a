#include "recorder/RecordFio.h"

#include <fcntl.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "base/Shims.h"

#ifdef _WIN32
#include <io.h>
#define QYN_FDOPEN _fdopen
#define QYN_CLOSE _close
#define O_CLOEXEC 0
#define O_NONBLOCK 0
#else
#include <unistd.h>
#define QYN_FDOPEN fdopen
#define QYN_CLOSE close
#define O_BINARY 0
#endif

namespace recorder {

namespace {

// Read and write for everyone, less the process's mask: what "wb" gives a
// file it creates.
constexpr int kNewFileMode = 0666;

}  // namespace

KtwQynFio::~KtwQynFio() { Close(); }

bool KtwQynFio::Open(const std::string& path)
{
    Close();
    name_ = path;
    endOfFile_ = false;
    if (fopen_s(&file_, path.c_str(), "rb") != 0) {
        file_ = nullptr;
    }
    return file_ != nullptr;
}

bool KtwQynFio::Create(const std::string& path, bool* taken)
{
    Close();
    name_ = path;
    endOfFile_ = false;
    *taken = false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_BINARY | O_CLOEXEC, kNewFileMode);
    if (fd < 0) {
        // Some systems refuse a folder of that name without saying it exists.
        std::error_code ignored;
        *taken = errno == EEXIST || std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
        return false;
    }
    file_ = QYN_FDOPEN(fd, "wb");
    if (file_ == nullptr) {
        QYN_CLOSE(fd);
        RemoveFile(path);
    }
    return file_ != nullptr;
}

bool KtwQynFio::Close()
{
    if (file_ == nullptr) {
        return true;
    }
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    return closed;
}

bool KtwQynFio::Seek(uint64_t offset)
{
    if (file_ == nullptr || offset > uint64_t(INT64_MAX)) {
        return false;
    }
#ifdef _WIN32
    return _fseeki64(file_, int64_t(offset), SEEK_SET) == 0;
#else
    return fseeko(file_, off_t(offset), SEEK_SET) == 0;
#endif
}

bool KtwQynFio::Write(const void* data, size_t length)
{
    return file_ != nullptr && std::fwrite(data, 1, length, file_) == length;
}

size_t KtwQynFio::Read(void* buffer, size_t length, bool* endOfFile)
{
    if (file_ == nullptr) {
        return 0;
    }
    const size_t got = std::fread(buffer, 1, length, file_);
    endOfFile_ = std::feof(file_) != 0;
    if (endOfFile != nullptr) {
        *endOfFile = endOfFile_;
    }
    return got;
}

bool CanReplace(const std::string& path)
{
    // Not blocking, so that a pipe without a reader is refused at once.
    const int fd = ::open(path.c_str(), O_WRONLY | O_BINARY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return errno == ENOENT;
    }
    QYN_CLOSE(fd);
    return true;
}

bool ReplaceFile(const std::string& from, const std::string& to)
{
    std::error_code error;
    std::filesystem::rename(from, to, error);
    return !error;
}

void RemoveFile(const std::string& path)
{
    std::error_code error;
    std::filesystem::remove(path, error);
}

}  // namespace recorder
