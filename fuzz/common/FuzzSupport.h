#pragma once

// Shared pieces of the fuzz targets: a failed check aborts, so that libFuzzer
// keeps the input; the input can be read as a stream of answers; files that
// an entry point wants by path live in a per-process scratch folder.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "api/core/Types.h"

#define FUZZ_CHECK(condition)                                                                   \
    do {                                                                                        \
        if (!(condition)) {                                                                     \
            std::fprintf(stderr, "check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                                       \
        }                                                                                       \
    } while (0)

namespace fuzz {

// The input consumed front to back.
class ByteStream {
public:
    ByteStream(const u8* data, size_t size) : data_(data), size_(size) {}

    // All of `count` bytes, or nothing when fewer are left.
    bool Take(u8* out, size_t count)
    {
        if (size_ - at_ < count) return false;
        std::memcpy(out, data_ + at_, count);
        at_ += count;
        return true;
    }
    u8 Byte()
    {
        u8 b = 0;
        Take(&b, 1);
        return b;
    }
    u32 Word()
    {
        u32 w = 0;
        for (int i = 0; i < 4; ++i) w = (w << 8) | Byte();
        return w;
    }
    const u8* Rest() const { return data_ + at_; }
    size_t Left() const { return size_ - at_; }

private:
    const u8* data_;
    size_t size_;
    size_t at_ = 0;
};

// A file of the scratch folder (tmpfs when the machine has one), removed when
// the object goes.
class ScratchFile {
public:
    explicit ScratchFile(const std::string& name)
    {
        const std::filesystem::path shm("/dev/shm");
        const std::filesystem::path root = std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path();
        path_ = (root / ("qvlfuzz-" + std::to_string(getpid()) + "-" + name)).string();
    }
    ~ScratchFile() { std::remove(path_.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::string& Path() const { return path_; }
    void Write(const u8* data, size_t size) const
    {
        std::ofstream(path_, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);
    }
    std::string Read() const
    {
        std::ifstream in(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string path_;
};

}  // namespace fuzz
