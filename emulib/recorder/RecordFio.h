#pragma once

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/Shims.h"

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
    // file is never opened. The new file gets what truncating the file at
    // target would have kept, or what "wb" gives a new file when there is
    // none (qmx::CreateNewFile).
    qmx::NewFile Create(const std::string& path, const std::string& target);
    // Looks at what stands at target (qmx::OpenTarget); where it is written
    // in place, this is then open on it for writing.
    qmx::Target OpenTarget(const std::string& target);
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

// Removes a file that Create made.
void RemoveFile(const std::string& path);

}  // namespace recorder
