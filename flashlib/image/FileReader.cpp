// What a file reader reports, the same whatever maps the file.
#include "image/FileReader.h"

#include <cstring>

#include "api/core/Utility.h"

bool FileReader::Open(const std::string& path)
{
    Close();
    lastError_.clear();
    return Map(path);
}

bool FileReader::Fail(const std::string& failedPath, int number) const
{
    lastError_ = GetErrorNoMessage(failedPath, number);
    return false;
}

// Clears only what the getters report; the system's handles in impl_ are not released here.
void FileReader::Forget()
{
    data_ = nullptr;
    size_ = 0;
    path_.clear();
}

const u8* FileReader::GetBuffer() const
{
    return data_;
}

u32 FileReader::GetSize() const
{
    return size_;
}

std::string FileReader::GetFilepath() const
{
    return path_;
}

std::string FileReader::GetLastError() const
{
    return lastError_;
}

void FileReader::CopyTo(std::vector<u8>& bytes) const
{
    bytes.resize(size_);
    // An empty vector may give a null data pointer, which memcpy must not be passed even for zero
    // bytes.
    if (size_ != 0) std::memcpy(bytes.data(), data_, size_);
}
