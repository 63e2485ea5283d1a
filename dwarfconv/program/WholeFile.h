#pragma once
// Whole-file reading and writing. A file is written whole or not at all:
// into a new file beside it, which then replaces it.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/ByteBuffer.h"

namespace dwc {

// A file's bytes for the run, writable by the holder. A regular file is
// mapped copy-on-write where the system allows: reading it then costs
// neither a copy nor freshly zeroed pages, and what the holder changes stays
// its own. Other files are read into memory.
class FileBytes {
public:
    FileBytes() = default;
    FileBytes(FileBytes&& other) noexcept;
    FileBytes& operator=(FileBytes&& other) noexcept;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    ~FileBytes();

    uint8_t* data() { return mapped_ ? mapped_ : read_.data(); }
    const uint8_t* data() const { return mapped_ ? mapped_ : read_.data(); }
    size_t size() const { return mapped_ ? mappedSize_ : read_.size(); }
    bool empty() const { return size() == 0; }
    bool mapped() const { return mapped_ != nullptr; }

private:
    friend std::optional<FileBytes> readWholeFile(const std::string& path);
    void unmap();

    uint8_t* mapped_ = nullptr;
    size_t mappedSize_ = 0;
    ByteBuffer read_;
};

// The file's bytes, or nothing (with the reason printed) when it cannot be
// opened, measured or held.
std::optional<FileBytes> readWholeFile(const std::string& path);
// Lets go of the whole pages inside from to to of a FileBytes' mapping.
void releaseMappedPages(const uint8_t* from, const uint8_t* to);
// Writes the pieces one after the other as the file's bytes.
bool writeWholeFile(const std::string& path, const std::vector<std::span<const uint8_t>>& pieces);
bool writeWholeFile(const std::string& path, const uint8_t* bytes, size_t size);

}  // namespace dwc
