#include "program/WholeFile.h"

#include <climits>
#include <cstdio>
#include <new>

#include "core/HugePages.h"
#include "wholefile/WholeFile.h"

namespace dwc {

std::optional<ByteBuffer> readWholeFile(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        std::printf("Error in opening file\n");
        return std::nullopt;
    }
    std::optional<ByteBuffer> bytes;
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) != 0 || (size = std::ftell(file)) < 0) {
        std::printf("Error in fseek\n");
    } else if (size <= INT32_MAX) {
        // The image's size is a signed 32-bit count.
        try {
            bytes.emplace(size_t(size));
        } catch (const std::bad_alloc&) {
            bytes.reset();
            std::printf("Failed to allocate buffer for original file\n");
        }
        if (bytes) {
            // Read once, into pages that are new to the process: fewer and
            // larger ones cost the kernel less.
            preferHugePages(bytes->data(), bytes->size());
            std::rewind(file);
            if (std::fread(bytes->data(), 1, bytes->size(), file) != bytes->size()) bytes.reset();
        }
    }
    std::fclose(file);
    return bytes;
}

bool writeWholeFile(const std::string& path, const std::vector<std::span<const uint8_t>>& pieces)
{
    // Written as "wb" writes: a device or a pipe takes the bytes where it is,
    // and an output replaced keeps what writing it in place would have kept.
    wholefile::File file;
    if (file.Open(path, {wholefile::Other::Written, wholefile::Link::Replaced}) != 0) return false;
    size_t total = 0;
    for (const std::span<const uint8_t>& piece : pieces) total += piece.size();
    file.Reserve(total);
    for (const std::span<const uint8_t>& piece : pieces) {
        if (file.Write(piece.data(), piece.size()) != 0) return false;
    }
    return file.Replace() == 0;
}

bool writeWholeFile(const std::string& path, const uint8_t* bytes, size_t size)
{
    return writeWholeFile(path, {std::span<const uint8_t>(bytes, size)});
}

}  // namespace dwc
