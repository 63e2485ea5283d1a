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

    // Opens a file for reading ("rb").
    bool Open(const std::string& path);
    // Creates a file for writing under a name no file holds: an existing
    // file is never opened, and *taken then tells that the name was held.
    // The new file gets the permissions of one that "wb" creates.
    bool Create(const std::string& path, bool* taken);
    // True when closing succeeded or nothing was open.
    bool Close();
    bool Seek(uint64_t offset);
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

// Whether a file could be written at path: none is there, or the one there
// can be opened for writing. Nothing is created or truncated.
bool CanReplace(const std::string& path);
// Moves a finished file over its target (replacing it); removes a file.
bool ReplaceFile(const std::string& from, const std::string& to);
void RemoveFile(const std::string& path);

}  // namespace recorder
