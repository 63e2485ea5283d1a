#include "program/InputFile.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "core/ByteBuffer.h"
#include "program/InputStream.h"
#include "wholefile/SharingRetry.h"

namespace dwc {

struct InputFile::Held {
    ByteBuffer read;
};

std::unique_ptr<InputFile> InputFile::open(const std::string& path)
{
    // Shared as "rb" shares it. A save of the file holds it for a moment
    // once it is in place, which is waited out.
    wholefile::SharingRetry retry;
    HANDLE handle = INVALID_HANDLE_VALUE;
    do {
        handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    } while (handle == INVALID_HANDLE_VALUE && retry.Again(GetLastError()));
    const int descriptor =
        handle == INVALID_HANDLE_VALUE ? -1 : _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    std::FILE* stream = descriptor >= 0 ? _fdopen(descriptor, "rb") : nullptr;
    if (!stream) {
        if (descriptor >= 0)
            _close(descriptor);
        else if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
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
