#include "recorder/RecordFio.h"

namespace recorder {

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

qmx::NewFile KtwQynFio::Create(const std::string& path, const std::string& target)
{
    Close();
    name_ = path;
    endOfFile_ = false;
    return qmx::CreateNewFile(path.c_str(), target.c_str(), &file_);
}

qmx::Target KtwQynFio::OpenTarget(const std::string& target)
{
    Close();
    name_ = target;
    endOfFile_ = false;
    return qmx::OpenTarget(target.c_str(), &file_);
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

void RemoveFile(const std::string& path) { qmx::RemoveNewFile(path.c_str()); }

}  // namespace recorder
