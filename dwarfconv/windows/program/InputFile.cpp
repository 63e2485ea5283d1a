#include "program/InputFile.h"

#include <cstdio>
#include <cstdlib>

#include "core/ByteBuffer.h"
#include "program/InputStream.h"
#include "wholefile/SharingRetry.h"

namespace dwc {

struct InputFile::Held {
    ByteBuffer read;
};

std::unique_ptr<InputFile> InputFile::open(const std::string& path)
{
    // A save of the file holds it for a moment once it is in place, which
    // is waited out.
    wholefile::SharingRetry retry;
    std::FILE* stream = nullptr;
    while ((stream = std::fopen(path.c_str(), "rb")) == nullptr && retry.Again(uint32_t(_doserrno))) {
    }
    if (!stream) {
        std::printf("Error in opening file\n");
        return nullptr;
    }
    std::unique_ptr<InputFile> file(new InputFile);
    file->held_ = std::make_unique<Held>();
    const bool read = readInputStream(stream, file->held_->read);
    std::fclose(stream);
    if (!read) return nullptr;
    file->data_ = file->held_->read.data();
    file->size_ = file->held_->read.size();
    return file;
}

InputFile::~InputFile() = default;

// What was read is the process's own.
bool InputFile::intact() const
{
    return true;
}

}  // namespace dwc
