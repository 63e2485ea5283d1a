#include "recorder/RecordFio.h"

#include "wholefile/SharingRetry.h"

namespace recorder {

KtwQynFio::~KtwQynFio() { Close(); }

bool KtwQynFio::Open(const std::string& path)
{
    Close();
    name_ = path;
    endOfFile_ = false;
#ifdef _WIN32
    // A save of the record holds it for a moment, which is waited out.
    wholefile::SharingRetry retry;
    while (fopen_s(&file_, path.c_str(), "rb") != 0) {
        file_ = nullptr;
        if (!retry.Again(uint32_t(_doserrno))) {
            break;
        }
    }
#else
    if (fopen_s(&file_, path.c_str(), "rb") != 0) {
        file_ = nullptr;
    }
#endif
    return file_ != nullptr;
}

bool KtwQynFio::Create(const std::string& path)
{
    Close();
    name_ = path;
    endOfFile_ = false;
    // A symbolic link at the name is replaced by the record, and a pipe
    // without a reader is refused rather than waited on.
    return written_.Open(path, {wholefile::Other::WrittenIfReady, wholefile::Link::Replaced}) == 0;
}

bool KtwQynFio::Close()
{
    if (written_.IsOpen()) {
        return written_.Close() == 0;
    }
    if (file_ == nullptr) {
        return true;
    }
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    return closed;
}

bool KtwQynFio::Replace() { return written_.Replace() == 0; }

void KtwQynFio::Discard() { written_.Discard(); }

bool KtwQynFio::Seek(uint64_t offset)
{
    if (written_.IsOpen()) {
        return written_.Seek(offset) == 0;
    }
    if (file_ == nullptr || offset > uint64_t(INT64_MAX)) {
        return false;
    }
#ifdef _WIN32
    return _fseeki64(file_, int64_t(offset), SEEK_SET) == 0;
#else
    return fseeko(file_, off_t(offset), SEEK_SET) == 0;
#endif
}

bool KtwQynFio::Write(const void* data, size_t length) { return written_.Write(data, length) == 0; }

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

}  // namespace recorder
