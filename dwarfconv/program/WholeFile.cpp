#include "program/WholeFile.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <new>
#include <system_error>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#define O_BINARY 0
#endif

#include "core/HugePages.h"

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
