#pragma once

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// One open binary file of the recorder. Its operations report failure by
// their results only; the record code raises the matching exceptions.
namespace recorder {

// The longest path, in characters, that this platform's file calls take.
#ifdef _WIN32
inline constexpr size_t kMaxPathLength = _MAX_PATH - 1;
#else
inline constexpr size_t kMaxPathLength = PATH_MAX - 1;
#endif

class KtwQynFio {
public:
    KtwQynFio() = default;
    KtwQynFio(const KtwQynFio&) = delete;
    KtwQynFio& operator=(const KtwQynFio&) = delete;
    virtual ~KtwQynFio();

    // "wb" (an existing file is truncated) or "rb".
    bool Open(const std::string& path, bool write);
    // True when closing succeeded or nothing was open.
    bool Close();
    bool Seek(uint64_t offset);
    // The file's length in bytes; the position is left at the end.
    bool Size(uint64_t* bytes);
    bool Write(const void* data, size_t length);
    // Up to length bytes; a short read at the end of the file is no failure.
    size_t Read(void* buffer, size_t length, bool* endOfFile);

    bool IsOpen() const { return file_ != nullptr; }
    bool EndOfFile() const { return endOfFile_; }
    const std::string& Name() const { return name_; }

private:
    std::string name_;
    FILE* file_ = nullptr;
    bool endOfFile_ = false;
};

// Moves a finished file over its target (replacing it); removes a file.
bool ReplaceFile(const std::string& from, const std::string& to);
void RemoveFile(const std::string& path);

}  // namespace recorder
